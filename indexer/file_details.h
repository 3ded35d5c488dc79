// The few lines of text that describe an MPEG audio file for display, from
// the summary of the indexing pass that scanned it.
#pragma once

#include "indexer/index_scan.h"

#include <string>

namespace mevo {

// The text for a scan that listed frameCount frames (its positions may be
// gone). Lines end with CR LF, the last without; numbers use a decimal point
// whatever the locale.
std::u16string FileDetailsText(const SIndexScanResult& scan, std::size_t frameCount);

}  // namespace mevo

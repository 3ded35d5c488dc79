// The few lines of text that describe an MPEG audio file for display, from
// the summary of the indexing pass that scanned it.
#pragma once

#include "indexer/index_scan.h"

#include <string>

namespace mevo {

// Lines end with CR LF, the last without; numbers use a decimal point
// whatever the locale. The scan must have listed a frame.
std::u16string FileDetailsText(const SIndexScanResult& scan);

}  // namespace mevo

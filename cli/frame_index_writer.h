// The frame index of an MPEG audio file, written by the library's indexer,
// for mevo index and for the commands that index a file on the way.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace mevo::cli {

// Writes the index of path to indexPath and returns the indexer's details
// text (lines ending in \n). progress gets the percent gained as the pass
// goes; cancelled, asked while it runs, ends the pass with an "interrupted"
// CFailure. Any other failure is a CFailure naming path and the reason.
std::string WriteFrameIndex(const std::string& path, const std::string& indexPath,
                            const std::function<void(unsigned)>& progress, const std::function<bool()>& cancelled);

// A bar's view of indexing bytes: MPEG audio at 128 kbit/s, so that the bar
// shows for files long enough to be worth watching.
inline double IndexingSeconds(std::uint64_t fileBytes) { return double(fileBytes) / 16000.0; }

}  // namespace mevo::cli

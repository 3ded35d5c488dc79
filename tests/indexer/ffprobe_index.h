// Frame indexes of real encoders' files without the library's own scan: the
// frame positions and lengths ffprobe reports, written through
// CFrameIndexFile::Write with the values the indexer would give them.
#pragma once

#include <mevoaudec/types.h>

#include "indexer/frame_index_file.h"

#include <string>
#include <vector>

namespace mevo::test {

struct ProbedFrames {
    FrameIndexFormat format;
    std::vector<DWORD> positions;
    std::vector<DWORD> lengths;  // bytes of each frame
};

// The audio frames of an MPEG audio file as ffprobe lists its packets; false
// when ffprobe fails or finds none.
bool ProbeFrames(const std::string& path, ProbedFrames& frames);

// Probes source and writes its index to indexPath; Write's result, or E_FAIL
// when probing fails.
HRESULT WriteProbedIndex(const std::string& source, const std::string& indexPath);

}  // namespace mevo::test

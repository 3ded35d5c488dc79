// Where a WAVE file keeps its audio: the stream format and the byte range of
// the sample data, read from RIFF/WAVE, RF64 (and its BW64 twin) or Sony
// Wave64 containers without trusting any size field.
#pragma once

#include <mevoaudec/types.h>

#include <cstdint>
#include <vector>

namespace mevo {
class CFile;
}

namespace mevo::components {

struct WaveLayout {
    std::vector<BYTE> format;      // WAVEFORMATEX as reported: 18 + cbSize bytes
    std::uint64_t dataOffset = 0;  // file position of the first sample byte
    std::uint64_t dataSize = 0;    // bytes of whole frames
};

// Results: S_OK; HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED) for a file that is
// no WAVE container; HRESULT_FROM_WIN32(ERROR_INVALID_DATA) for a damaged one
// (truncated, sizes past the end, lost chunk alignment, no fmt or data chunk,
// an impossible format); read failures as their Win32 code.
HRESULT ReadWaveLayout(CFile& file, WaveLayout& layout);

}  // namespace mevo::components

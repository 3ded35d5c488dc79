// Where a WAVE file keeps its audio: the stream format and the byte range of
// the sample data, read from RIFF/WAVE, RF64 (and its BW64 twin) or Sony
// Wave64 containers without trusting any size field. A data chunk that runs
// past the end of the file is a recording cut short and holds what is there;
// a data size a streaming writer left open (0, or all ones) runs to the end
// of the file.
#pragma once

#include <mevoaudec/types.h>

#include <cstdint>
#include <string>
#include <string>
#include <vector>

namespace mevo {
class CFile;
}

namespace mevo::components {

struct WaveLayout {
    std::vector<BYTE> format;      // WAVEFORMATEX as reported: 18 + cbSize bytes
    std::uint64_t dataOffset = 0;  // file position of the first sample byte
    std::uint64_t dataSize = 0;    // bytes of whole units
    // The unit the data is cut in: a frame or block (nBlockAlign), but a
    // byte for MPEG audio, whose frames vary in size whatever nBlockAlign says.
    WORD unitBytes = 1;
    std::uint64_t announcedSize = 0;  // data bytes the header announces
    std::uint64_t presentSize = 0;    // of those, the bytes in the file
};

// Results: S_OK; HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED) for a file that is
// no WAVE container; HRESULT_FROM_WIN32(ERROR_INVALID_DATA) for a damaged one
// (truncated headers, sizes of chunks other than data past the end, lost
// chunk alignment, no fmt or data chunk, an impossible format), with what is
// damaged in reason; read failures as their Win32 code.
HRESULT ReadWaveLayout(CFile& file, WaveLayout& layout, std::string& reason);

}  // namespace mevo::components

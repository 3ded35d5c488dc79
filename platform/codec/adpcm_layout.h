// How many samples an MS or IMA ADPCM block holds, from its size: what the
// decoders of the codec manager give for it and what the decoder counts a
// stream's duration by.
#pragma once

#include <mevoaudec/wave_format.h>

namespace mevo {

// The samples per channel of a block of bytes (a whole block or the partial
// last one); 0 when it is too short for its header. Unknown tags give 0.
inline DWORD AdpcmSamplesInBlock(WORD tag, DWORD channels, DWORD bytes)
{
    if (channels == 0) return 0;
    if (tag == WAVE_FORMAT_ADPCM) {
        // 7 header bytes per channel holding two samples, then a nibble each.
        if (bytes < 7 * channels) return 0;
        return (bytes - 7 * channels) * 2 / channels + 2;
    }
    if (tag == WAVE_FORMAT_IMA_ADPCM) {
        // 4 header bytes per channel holding one sample, then 4-byte groups
        // of eight nibbles per channel in turn.
        if (bytes < 4 * channels) return 0;
        return (bytes - 4 * channels) / (4 * channels) * 8 + 1;
    }
    return 0;
}

}  // namespace mevo

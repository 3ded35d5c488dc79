// Wave formats for tests, given as (tag, channels, bits, rate).
#pragma once

#include <mevoaudec/wave_format.h>

namespace mevo::test {

inline WAVEFORMATEX Format(WORD tag, int channels, int bits, DWORD rate = 44100)
{
    // Value-initialised, so cbSize, which is not set below, stays 0: no extra format bytes follow.
    WAVEFORMATEX f{};
    f.wFormatTag = tag;
    f.nChannels = static_cast<WORD>(channels);
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = static_cast<WORD>(bits);
    // Bits round up to whole bytes per sample: 2 channels of 20 bits give 2 * 3 = 6.
    f.nBlockAlign = static_cast<WORD>(channels * ((bits + 7) / 8));
    // Reads nBlockAlign, so it must come after it.
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

inline WAVEFORMATEX Pcm16(int channels, DWORD rate = 44100) { return Format(WAVE_FORMAT_PCM, channels, 16, rate); }
inline WAVEFORMATEX Pcm24(int channels, DWORD rate = 44100) { return Format(WAVE_FORMAT_PCM, channels, 24, rate); }
inline WAVEFORMATEX Float32(int channels, DWORD rate = 44100)
{
    // The tag alone tells these samples from 32-bit integer PCM.
    return Format(WAVE_FORMAT_IEEE_FLOAT, channels, 32, rate);
}

}  // namespace mevo::test

/*
 * Derives the record's fields in dependency order: the clamped channel count feeds the block size,
 * which feeds the byte rate.
 */
#include "common/fill_wave_format.h"

#include <algorithm>
#include <cstring>

namespace mevo {

void FillWaveFormat(WAVEFORMATEX& format, WORD wFormatTag, DWORD nSamplesPerSec, WORD nChannels,
                    WORD wBitsPerSample)
{
    std::memset(&format, 0, sizeof format);
    format.wFormatTag = wFormatTag;
    format.nChannels = std::min<WORD>(nChannels, 2);
    format.nSamplesPerSec = nSamplesPerSec;
    format.wBitsPerSample = wBitsPerSample;
    // 16-bit stereo at 44100 Hz gives 4, then 176400.
    format.nBlockAlign = static_cast<WORD>(format.nChannels * wBitsPerSample / 8);
    format.nAvgBytesPerSec = nSamplesPerSec * format.nBlockAlign;
}

}  // namespace mevo

// The PCM-style wave-format record the decoder and the normaliser hand out.
#pragma once

#include <mevoaudec/wave_format.h>

namespace mevo {

// Zeroes all 18 bytes, then sets the tag, the rate, at most 2 channels,
// nBlockAlign = channels x bits / 8 (integer division), nAvgBytesPerSec =
// rate x nBlockAlign and cbSize 0.
void FillWaveFormat(WAVEFORMATEX& format, WORD wFormatTag, DWORD nSamplesPerSec, WORD nChannels,
                    WORD wBitsPerSample);

}  // namespace mevo

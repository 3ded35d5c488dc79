/*
 * A format must first pass the channel and rate limits; its tag then decides which sample widths
 * count and whether a full record is needed.
 */
#include "converter/format_acceptance.h"

namespace mevo {

bool IsAcceptedFormat(const WAVEFORMATEX& format, LONG nDeclaredSize, bool bOutput)
{
    if (format.nChannels < 1 || format.nChannels > 2 || format.nSamplesPerSec < 4000) return false;
    const WORD bits = format.wBitsPerSample;
    // A 16-byte record, which ends before cbSize, is enough for PCM input but not for float input.
    const bool bFullRecord = nDeclaredSize >= static_cast<LONG>(sizeof(WAVEFORMATEX));
    switch (format.wFormatTag) {
    case WAVE_FORMAT_PCM:
        if (bOutput) return bits == 16 || bits == 24;
        return bits == 8 || bits == 16 || bits == 20 || bits == 24 || bits == 32;
    case WAVE_FORMAT_IEEE_FLOAT:
        return bits == 32 && (bOutput || bFullRecord);
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
        return !bOutput && bits == 8 && bFullRecord;
    default:
        return false;
    }
}

}  // namespace mevo

// The frames a vector loop of the gain routines leaves over, one sample at a
// time with the same arithmetic: 16-bit samples truncated toward zero, float
// samples scaled as they are.
#pragma once

#include "converter/sample_limit.h"

#include <mevoaudec/types.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mevo {

inline std::int16_t ScaledSample(std::int16_t s, float g) { return Limit16(static_cast<float>(s) * g); }
inline float ScaledSample(float s, float g) { return s * g; }

// Frames first ... nFrames - 1 of pFrames times their gains.
template <typename Sample, int Channels>
inline void ScaleRemainingFrames(BYTE* pFrames, const float* pGains, LONG first, LONG nFrames)
{
    for (LONG k = first; k < nFrames; ++k) {
        Sample s[Channels];
        BYTE* frame = pFrames + static_cast<std::ptrdiff_t>(k) * Channels * sizeof(Sample);
        std::memcpy(s, frame, sizeof s);
        for (int c = 0; c < Channels; ++c) s[c] = ScaledSample(s[c], pGains[k]);
        std::memcpy(frame, s, sizeof s);
    }
}

}  // namespace mevo

// The loop shared by the gain routines: whole vector steps, then the frames
// left over one sample at a time with the same arithmetic (16-bit samples
// truncated toward zero, float samples scaled as they are). Included by
// frame_gains.cpp and, under its AVX2 target, frame_gains_avx2.cpp: each
// gets its own copy, built for its instruction set.
#pragma once

#include "converter/pcm/sample_limit.h"

#include <mevoaudec/types.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mevo {
namespace {

inline std::int16_t ScaledSample(std::int16_t s, float g) { return Limit16(static_cast<float>(s) * g); }
inline float ScaledSample(float s, float g) { return s * g; }

// step(frames, gains) over each run of SamplesPerStep samples of pFrames,
// then the frames that do not fill a run.
template <typename Sample, int Channels, int SamplesPerStep, class Step>
inline void ApplyInSteps(BYTE* pFrames, const float* pGains, LONG nFrames, Step step)
{
    constexpr LONG kStep = SamplesPerStep / Channels;  // frames per step
    LONG k = 0;
    for (; k + kStep <= nFrames; k += kStep)
        step(pFrames + static_cast<std::ptrdiff_t>(k) * Channels * sizeof(Sample), pGains + k);
    for (; k < nFrames; ++k) {
        Sample s[Channels];
        BYTE* frame = pFrames + static_cast<std::ptrdiff_t>(k) * Channels * sizeof(Sample);
        std::memcpy(s, frame, sizeof s);
        for (int c = 0; c < Channels; ++c) s[c] = ScaledSample(s[c], pGains[k]);
        std::memcpy(frame, s, sizeof s);
    }
}

}  // namespace
}  // namespace mevo

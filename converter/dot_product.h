// The interpolator's inner products. Every output sample is one dot product
// of a phase row with the input window, summed term by term from the oldest
// sample to the newest; the vector width comes from computing eight such
// sums side by side (four stereo frames, or eight mono samples), never from
// splitting one sum, so every routine gives the same result per sample up
// to the rounding of fused against separate multiply-add.
#pragma once

#include <mevoaudec/types.h>


namespace mevo {

// Sums computed side by side in one group.
inline constexpr int kDotLanes = 8;
// Groups one call of a "four" routine computes, to hide the latency of the
// multiply-add chains.
inline constexpr int kDotBatch = 4;

// One group of kDotLanes sums over the same run of input frames. Lane l at
// step u multiplies coefficient pCoefficients[u * kDotLanes + l] by frame u's
// sample of channel l % channels. A lane whose window starts later or ends
// earlier has zeros in the steps outside it.
struct SDotGroup {
    const float* pCoefficients;
    const float* pFrames;  // interleaved, 1 or 2 channels
};

// Writes nGroups x kDotLanes sums to pOut, group after group.
using DotGroupsFn = void (*)(const SDotGroup* pGroups, LONG nSteps, float* pOut);

struct SDotRoutines {
    DotGroupsFn pfnFour = nullptr;  // kDotBatch groups
    DotGroupsFn pfnOne = nullptr;   // one group
    bool bFused = false;            // fused multiply-add
};

// The portable routines for a channel count and a window length in taps
// (unrolled forms for 15 and 65 taps).
SDotRoutines PortableDotRoutines(LONG nChannels, LONG nTaps);
// The AVX2/FMA routines, or empty ones when the processor lacks them.
SDotRoutines WideDotRoutines(LONG nChannels, LONG nTaps);
// The widest routines this processor runs, chosen once per design.
SDotRoutines SelectDotRoutines(LONG nChannels, LONG nTaps);

namespace detail {
// The AVX2/FMA instantiations; callable only where the processor has both.
SDotRoutines Avx2DotRoutines(LONG nChannels, LONG nTaps);
}  // namespace detail

}  // namespace mevo

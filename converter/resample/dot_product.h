// The interpolator's inner products. Every output sample is one dot product
// of a phase row with the input window, summed term by term from the oldest
// sample to the newest; the vector width comes from computing the sums of
// sixteen outputs side by side, each channel in its own register with the same
// coefficients, never from splitting one sum, so every routine gives the same
// result per sample up to the rounding of fused against separate
// multiply-add.
#pragma once

#include <mevoaudec/types.h>

#include <cstdint>

namespace mevo {

// Outputs computed side by side in one group: two AVX registers per channel,
// which share each load of an input frame.
inline constexpr int kDotLanes = 16;
// Groups one call of a batch routine computes, to hide the latency of the
// multiply-add chains.
inline constexpr int kDotBatch = 2;

// One group of kDotLanes outputs over the same run of input frames. Output l
// at step u adds coefficient pCoefficients[u * kDotLanes + l] times frame u's
// sample, for each channel. An output whose window starts later or ends
// earlier has zeros in the steps outside it.
struct SDotGroup {
    const float* pCoefficients;
    const float* pFrames;  // interleaved, 1 or 2 channels
};

// Writes nGroups x kDotLanes interleaved output frames to pOut, group after group.
using DotGroupsFn = void (*)(const SDotGroup* pGroups, LONG nSteps, float* pOut);

// Float-scale samples to 16-bit samples by the limiting rule (Limit16).
using Store16Fn = void (*)(const float* pSrc, LONG nCount, std::int16_t* pDst);
// pData[i] *= pSpectrum[i] over interleaved complex values, each product
// formed as re*re - im*im and re*im + im*re.
using ComplexMultiplyFn = void (*)(float* pData, const float* pSpectrum, LONG nPoints);

struct SDotRoutines {
    DotGroupsFn pfnBatch = nullptr;  // kDotBatch groups
    DotGroupsFn pfnOne = nullptr;   // one group
    Store16Fn pfnStore16 = nullptr;
    ComplexMultiplyFn pfnComplexMultiply = nullptr;
    bool bFused = false;            // fused multiply-add in the sums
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

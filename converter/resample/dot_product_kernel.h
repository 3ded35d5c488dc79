// The group kernel written once over the arithmetic of one multiply-add, so
// the portable and the wide routines share their order of summation.
// Included only by the dot_product*.cpp files.
#pragma once

#include "converter/resample/dot_product.h"
#include "converter/pcm/sample_limit.h"

namespace mevo::detail {

// kTaps > 0 fixes the leading run of steps at compile time so the compiler
// unrolls it; the remaining steps run in a plain loop.
template <int kChannels, int kTaps, int kGroups, class MulAdd>
inline void DotGroups(const SDotGroup* pGroups, LONG nSteps, float* pOut, MulAdd mulAdd)
{
    float acc[kGroups][kChannels][kDotLanes] = {};
    auto step = [&](LONG u) {
        for (int g = 0; g < kGroups; ++g) {
            const float* c = pGroups[g].pCoefficients + u * kDotLanes;
            const float* x = pGroups[g].pFrames + u * kChannels;
            for (int ch = 0; ch < kChannels; ++ch)
                for (int l = 0; l < kDotLanes; ++l) acc[g][ch][l] = mulAdd(c[l], x[ch], acc[g][ch][l]);
        }
    };
    LONG u = 0;
    if constexpr (kTaps > 0) {
        for (; u < kTaps; ++u) step(u);
    }
    for (; u < nSteps; ++u) step(u);
    for (int g = 0; g < kGroups; ++g)
        for (int l = 0; l < kDotLanes; ++l)
            for (int ch = 0; ch < kChannels; ++ch) pOut[(g * kDotLanes + l) * kChannels + ch] = acc[g][ch][l];
}

// Internal linkage: the wide build compiles these too, for its tails.
namespace {

inline void Store16(const float* pSrc, LONG nCount, std::int16_t* pDst)
{
    for (LONG i = 0; i < nCount; ++i) pDst[i] = Limit16(pSrc[i] * kFullScale16);
}

inline void ComplexMultiply(float* pData, const float* pSpectrum, LONG nPoints)
{
    for (LONG i = 0; i < nPoints; ++i) {
        const float re = pData[2 * i];
        const float im = pData[2 * i + 1];
        const float hre = pSpectrum[2 * i];
        const float him = pSpectrum[2 * i + 1];
        pData[2 * i] = re * hre - im * him;
        pData[2 * i + 1] = re * him + im * hre;
    }
}

}  // namespace

template <int kChannels, int kTaps, class MulAdd>
SDotRoutines MakeDotRoutines(bool bFused)
{
    SDotRoutines r;
    r.pfnBatch = [](const SDotGroup* p, LONG n, float* o) { DotGroups<kChannels, kTaps, kDotBatch>(p, n, o, MulAdd{}); };
    r.pfnOne = [](const SDotGroup* p, LONG n, float* o) { DotGroups<kChannels, kTaps, 1>(p, n, o, MulAdd{}); };
    r.pfnStore16 = &Store16;
    r.pfnComplexMultiply = &ComplexMultiply;
    r.bFused = bFused;
    return r;
}

// Picks the instantiation for a channel count and a tap count.
template <class MulAdd>
SDotRoutines DotRoutinesFor(LONG nChannels, LONG nTaps, bool bFused)
{
    if (nChannels == 2) {
        if (nTaps == 15) return MakeDotRoutines<2, 15, MulAdd>(bFused);
        if (nTaps == 65) return MakeDotRoutines<2, 65, MulAdd>(bFused);
        return MakeDotRoutines<2, 0, MulAdd>(bFused);
    }
    if (nTaps == 15) return MakeDotRoutines<1, 15, MulAdd>(bFused);
    if (nTaps == 65) return MakeDotRoutines<1, 65, MulAdd>(bFused);
    return MakeDotRoutines<1, 0, MulAdd>(bFused);
}

}  // namespace mevo::detail

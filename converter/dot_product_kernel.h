// The group kernel written once over the arithmetic of one multiply-add, so
// the portable and the wide routines share their order of summation.
// Included only by the dot_product*.cpp files.
#pragma once

#include "converter/dot_product.h"

namespace mevo::detail {

// kTaps > 0 fixes the leading run of steps at compile time so the compiler
// unrolls it; the remaining steps run in a plain loop.
template <int kChannels, int kTaps, int kGroups, class MulAdd>
inline void DotGroups(const SDotGroup* pGroups, LONG nSteps, float* pOut, MulAdd mulAdd)
{
    float acc[kGroups][kDotLanes] = {};
    auto step = [&](LONG u) {
        for (int g = 0; g < kGroups; ++g) {
            const float* c = pGroups[g].pCoefficients + u * kDotLanes;
            const float* x = pGroups[g].pFrames + u * kChannels;
            for (int l = 0; l < kDotLanes; ++l) acc[g][l] = mulAdd(c[l], x[l % kChannels], acc[g][l]);
        }
    };
    LONG u = 0;
    if constexpr (kTaps > 0) {
        for (; u < kTaps; ++u) step(u);
    }
    for (; u < nSteps; ++u) step(u);
    for (int g = 0; g < kGroups; ++g)
        for (int l = 0; l < kDotLanes; ++l) pOut[g * kDotLanes + l] = acc[g][l];
}

template <int kChannels, int kTaps, class MulAdd>
SDotRoutines MakeDotRoutines(bool bFused)
{
    SDotRoutines r;
    r.pfnFour = [](const SDotGroup* p, LONG n, float* o) { DotGroups<kChannels, kTaps, kDotBatch>(p, n, o, MulAdd{}); };
    r.pfnOne = [](const SDotGroup* p, LONG n, float* o) { DotGroups<kChannels, kTaps, 1>(p, n, o, MulAdd{}); };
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

// The AVX2/FMA group kernel: one 256-bit register holds a group's eight
// sums, the frame's samples are broadcast across it, and kGroups registers
// run side by side to cover the latency of the multiply-adds. Each lane
// still adds its terms one after the other, oldest first, as the portable
// kernel does. Only WideDotRoutines calls in here, after asking the
// processor; everything else compiled for the wider instruction set has
// internal linkage, so no baseline code can reach it.
#include "converter/dot_product.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstring>

#pragma GCC push_options
#pragma GCC target("avx2,fma")

namespace mevo {

namespace {

static_assert(kDotLanes == 8, "one AVX register per group");

template <int kChannels>
inline __m256 BroadcastFrame(const float* pFrame)
{
    if constexpr (kChannels == 2) {
        double pair;
        std::memcpy(&pair, pFrame, sizeof(pair));
        return _mm256_castpd_ps(_mm256_set1_pd(pair));
    } else {
        return _mm256_broadcast_ss(pFrame);
    }
}

template <int kChannels, int kTaps, int kGroups>
void DotGroupsAvx2(const SDotGroup* pGroups, LONG nSteps, float* pOut)
{
    __m256 acc[kGroups];
    const float* coef[kGroups];
    const float* frames[kGroups];
#pragma GCC unroll 4
    for (int g = 0; g < kGroups; ++g) {
        acc[g] = _mm256_setzero_ps();
        coef[g] = pGroups[g].pCoefficients;
        frames[g] = pGroups[g].pFrames;
    }
    auto step = [&](LONG u) {
#pragma GCC unroll 4
        for (int g = 0; g < kGroups; ++g)
            acc[g] = _mm256_fmadd_ps(_mm256_loadu_ps(coef[g] + u * kDotLanes),
                                     BroadcastFrame<kChannels>(frames[g] + u * kChannels), acc[g]);
    };
    LONG u = 0;
    if constexpr (kTaps > 0) {
        for (; u < kTaps; ++u) step(u);
    }
    for (; u < nSteps; ++u) step(u);
#pragma GCC unroll 4
    for (int g = 0; g < kGroups; ++g) _mm256_storeu_ps(pOut + g * kDotLanes, acc[g]);
}

template <int kChannels, int kTaps>
SDotRoutines Make()
{
    return {&DotGroupsAvx2<kChannels, kTaps, kDotBatch>, &DotGroupsAvx2<kChannels, kTaps, 1>, true};
}

}  // namespace

SDotRoutines detail::Avx2DotRoutines(LONG nChannels, LONG nTaps)
{
    if (nChannels == 2) {
        if (nTaps == 15) return Make<2, 15>();
        if (nTaps == 65) return Make<2, 65>();
        return Make<2, 0>();
    }
    if (nTaps == 15) return Make<1, 15>();
    if (nTaps == 65) return Make<1, 65>();
    return Make<1, 0>();
}

}  // namespace mevo
#pragma GCC pop_options

#endif

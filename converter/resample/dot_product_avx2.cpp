// The AVX2/FMA group kernel: a 256-bit register holds eight of a group's
// sums of one channel, the frame's sample is broadcast across it, and the
// registers of the groups and channels run side by side to cover the
// latency of the multiply-adds. Each lane still adds its terms one after
// the other, oldest first, as the portable kernel does. Only WideDotRoutines calls in here, after asking the
// processor; everything else compiled for the wider instruction set has
// internal linkage, so no baseline code can reach it.
#include "converter/instruction_set.h"
#include "converter/pcm/sample_limit.h"
#include "converter/resample/dot_product.h"

#include <immintrin.h>

#include <cstring>

MEVO_AVX2_BEGIN
#include "converter/resample/dot_product_kernel.h"

namespace mevo {

namespace {

constexpr int kRegisters = kDotLanes / 8;  // AVX registers per group and channel
static_assert(kDotLanes % 8 == 0, "whole AVX registers per group");

template <int kChannels, int kTaps, int kGroups>
void DotGroupsAvx2(const SDotGroup* pGroups, LONG nSteps, float* pOut)
{
    __m256 acc[kGroups][kRegisters][kChannels];
    const float* coef[kGroups];
    const float* frames[kGroups];
#pragma GCC unroll 4
    for (int g = 0; g < kGroups; ++g) {
        for (int r = 0; r < kRegisters; ++r)
            for (int ch = 0; ch < kChannels; ++ch) acc[g][r][ch] = _mm256_setzero_ps();
        coef[g] = pGroups[g].pCoefficients;
        frames[g] = pGroups[g].pFrames;
    }
    auto step = [&](LONG u) {
#pragma GCC unroll 4
        for (int g = 0; g < kGroups; ++g) {
            // One load of the frame spread to each channel's register.
            __m256 x[kChannels];
            if constexpr (kChannels == 2) {
                double pair;
                std::memcpy(&pair, frames[g] + u * 2, sizeof(pair));
                const __m256 both = _mm256_castpd_ps(_mm256_set1_pd(pair));
                x[0] = _mm256_permute_ps(both, 0x00);
                x[1] = _mm256_permute_ps(both, 0x55);
            } else {
                x[0] = _mm256_broadcast_ss(frames[g] + u);
            }
#pragma GCC unroll 4
            for (int r = 0; r < kRegisters; ++r) {
                __m256 c = _mm256_loadu_ps(coef[g] + u * kDotLanes + 8 * r);
                // Keeps the coefficients in a register for both channels
                // rather than loading them again into each multiply-add.
                if constexpr (kChannels == 2) asm("" : "+x"(c));
                for (int ch = 0; ch < kChannels; ++ch) acc[g][r][ch] = _mm256_fmadd_ps(c, x[ch], acc[g][r][ch]);
            }
        }
    };
    LONG u = 0;
    if constexpr (kTaps > 0) {
        for (; u < kTaps; ++u) step(u);
    }
    for (; u < nSteps; ++u) step(u);
#pragma GCC unroll 4
    for (int g = 0; g < kGroups; ++g) {
        for (int r = 0; r < kRegisters; ++r) {
            float* out = pOut + (g * kDotLanes + 8 * r) * kChannels;
            if constexpr (kChannels == 2) {
                // Left and right registers to interleaved frames.
                const __m256 low = _mm256_unpacklo_ps(acc[g][r][0], acc[g][r][1]);
                const __m256 high = _mm256_unpackhi_ps(acc[g][r][0], acc[g][r][1]);
                _mm256_storeu_ps(out, _mm256_permute2f128_ps(low, high, 0x20));
                _mm256_storeu_ps(out + 8, _mm256_permute2f128_ps(low, high, 0x31));
            } else {
                _mm256_storeu_ps(out, acc[g][r][0]);
            }
        }
    }
}

// Limit16 eight at a time: NaN becomes 0, the rest is clamped and truncated.
void Store16Avx2(const float* pSrc, LONG nCount, std::int16_t* pDst)
{
    const __m256 scale = _mm256_set1_ps(32768.0f);
    const __m256 lowest = _mm256_set1_ps(-32768.0f);
    const __m256 highest = _mm256_set1_ps(32767.0f);
    auto limited = [&](const float* p) {
        __m256 v = _mm256_mul_ps(_mm256_loadu_ps(p), scale);
        v = _mm256_and_ps(v, _mm256_cmp_ps(v, v, _CMP_ORD_Q));
        return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(v, lowest), highest));
    };
    LONG i = 0;
    for (; i + 16 <= nCount; i += 16) {
        const __m256i packed = _mm256_packs_epi32(limited(pSrc + i), limited(pSrc + i + 8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pDst + i), _mm256_permute4x64_epi64(packed, 0xD8));
    }
    detail::Store16(pSrc + i, nCount - i, pDst + i);
}

void ComplexMultiplyAvx2(float* pData, const float* pSpectrum, LONG nPoints)
{
    LONG i = 0;
    for (; i + 4 <= nPoints; i += 4) {
        const __m256 a = _mm256_loadu_ps(pData + 2 * i);
        const __m256 h = _mm256_loadu_ps(pSpectrum + 2 * i);
        const __m256 swapped = _mm256_permute_ps(a, 0xB1);
        const __m256 product = _mm256_addsub_ps(_mm256_mul_ps(a, _mm256_moveldup_ps(h)),
                                                _mm256_mul_ps(swapped, _mm256_movehdup_ps(h)));
        _mm256_storeu_ps(pData + 2 * i, product);
    }
    detail::ComplexMultiply(pData + 2 * i, pSpectrum + 2 * i, nPoints - i);
}

template <int kChannels, int kTaps>
SDotRoutines Make()
{
    return {&DotGroupsAvx2<kChannels, kTaps, kDotBatch>, &DotGroupsAvx2<kChannels, kTaps, 1>, &Store16Avx2,
            &ComplexMultiplyAvx2, true};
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
MEVO_AVX2_END

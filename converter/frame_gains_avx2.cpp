// The AVX2 build of the per-frame gain routines: eight frames of 16-bit or
// float samples a step. Only the routine selection calls in here, after
// asking the processor.
#include "converter/frame_gains.h"

#if defined(__x86_64__) || defined(__i386__)
#pragma GCC push_options
#pragma GCC target("avx2")
#include "converter/frame_gains_tail.h"

#include <immintrin.h>

namespace mevo {
namespace {

// The gains of the sixteen samples from pGains on: for stereo eight frames,
// each gain doubled for its two samples; for mono sixteen frames.
template <int Channels>
inline void SampleGains(const float* pGains, __m256& low, __m256& high)
{
    if constexpr (Channels == 2) {
        const __m256 g = _mm256_loadu_ps(pGains);
        const __m256 a = _mm256_unpacklo_ps(g, g);  // 0 0 1 1 | 4 4 5 5
        const __m256 b = _mm256_unpackhi_ps(g, g);  // 2 2 3 3 | 6 6 7 7
        low = _mm256_permute2f128_ps(a, b, 0x20);
        high = _mm256_permute2f128_ps(a, b, 0x31);
    } else {
        low = _mm256_loadu_ps(pGains);
        high = _mm256_loadu_ps(pGains + 8);
    }
}

// Eight 16-bit samples times eight gains, truncated toward zero. A product
// never leaves the 16-bit range, so the saturating pack that follows only
// narrows.
inline __m256i Scaled16(__m128i samples, __m256 gains)
{
    return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(samples)), gains));
}

template <int Channels>
void ApplyGains16(BYTE* pFrames, const float* pGains, LONG nFrames)
{
    constexpr LONG kStep = 16 / Channels;  // frames per sixteen samples
    LONG k = 0;
    for (; k + kStep <= nFrames; k += kStep) {
        BYTE* frames = pFrames + static_cast<std::ptrdiff_t>(k) * Channels * 2;
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frames));
        __m256 low;
        __m256 high;
        SampleGains<Channels>(pGains + k, low, high);
        const __m256i a = Scaled16(_mm256_castsi256_si128(x), low);
        const __m256i b = Scaled16(_mm256_extracti128_si256(x, 1), high);
        // The pack interleaves the halves of a and b; the permute restores the order.
        const __m256i y = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(frames), y);
    }
    ScaleRemainingFrames<std::int16_t, Channels>(pFrames, pGains, k, nFrames);
}

template <int Channels>
void ApplyGainsFloat(BYTE* pFrames, const float* pGains, LONG nFrames)
{
    constexpr LONG kStep = 16 / Channels;  // frames per sixteen samples
    LONG k = 0;
    for (; k + kStep <= nFrames; k += kStep) {
        auto* frames = reinterpret_cast<float*>(pFrames + static_cast<std::ptrdiff_t>(k) * Channels * 4);
        __m256 low;
        __m256 high;
        SampleGains<Channels>(pGains + k, low, high);
        _mm256_storeu_ps(frames, _mm256_mul_ps(_mm256_loadu_ps(frames), low));
        _mm256_storeu_ps(frames + 8, _mm256_mul_ps(_mm256_loadu_ps(frames + 8), high));
    }
    ScaleRemainingFrames<float, Channels>(pFrames, pGains, k, nFrames);
}

}  // namespace

FrameGainRoutine detail::Avx2FrameGainRoutine(bool bFloatOutput, int nChannels)
{
    static constexpr FrameGainRoutine routines[2][2] = {
        {ApplyGains16<1>, ApplyGains16<2>},
        {ApplyGainsFloat<1>, ApplyGainsFloat<2>},
    };
    return routines[bFloatOutput ? 1 : 0][nChannels == 2 ? 1 : 0];
}

}  // namespace mevo

#pragma GCC pop_options
#endif

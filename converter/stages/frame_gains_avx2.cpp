// The AVX2 build of the per-frame gain routines: sixteen 16-bit or float
// samples a step. Only the routine selection calls in here, after
// asking the processor.
#include "converter/instruction_set.h"
#include "converter/pcm/sample_limit.h"
#include "converter/stages/frame_gains.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

MEVO_AVX2_BEGIN
#include "converter/stages/frame_gains_tail.h"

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

// The gains of sixteen samples in the order the 16-bit loop widens them
// within each 128-bit half: samples 0-3 | 8-11 in low, 4-7 | 12-15 in high.
template <int Channels>
inline void HalfLaneGains(const float* pGains, __m256& low, __m256& high)
{
    if constexpr (Channels == 2) {
        const __m256 g = _mm256_loadu_ps(pGains);
        low = _mm256_unpacklo_ps(g, g);   // 0 0 1 1 | 4 4 5 5
        high = _mm256_unpackhi_ps(g, g);  // 2 2 3 3 | 6 6 7 7
    } else {
        const __m256 a = _mm256_loadu_ps(pGains);
        const __m256 b = _mm256_loadu_ps(pGains + 8);
        low = _mm256_permute2f128_ps(a, b, 0x20);   // 0-3 | 8-11
        high = _mm256_permute2f128_ps(a, b, 0x31);  // 4-7 | 12-15
    }
}

// 32-bit lanes times gains, truncated toward zero. A product never leaves
// the 16-bit range, so the saturating pack that follows only narrows.
inline __m256i Scaled16(__m256i samples, __m256 gains)
{
    return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(samples), gains));
}

// Sixteen samples a step, widened within each 128-bit half so that the
// pack, which also works per half, puts them back in order without a
// shuffle across.
template <int Channels>
void ApplyGains16(BYTE* pFrames, const float* pGains, LONG nFrames)
{
    ApplyInSteps<std::int16_t, Channels, 16>(pFrames, pGains, nFrames, [](BYTE* frames, const float* g) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frames));
        // Each sample in both halves of a 32-bit lane, shifted down with its sign.
        const __m256i low = _mm256_srai_epi32(_mm256_unpacklo_epi16(x, x), 16);
        const __m256i high = _mm256_srai_epi32(_mm256_unpackhi_epi16(x, x), 16);
        __m256 gLow;
        __m256 gHigh;
        HalfLaneGains<Channels>(g, gLow, gHigh);
        const __m256i y = _mm256_packs_epi32(Scaled16(low, gLow), Scaled16(high, gHigh));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(frames), y);
    });
}

// Sixteen samples a step.
template <int Channels>
void ApplyGainsFloat(BYTE* pFrames, const float* pGains, LONG nFrames)
{
    ApplyInSteps<float, Channels, 16>(pFrames, pGains, nFrames, [](BYTE* bytes, const float* g) {
        auto* frames = reinterpret_cast<float*>(bytes);
        __m256 low;
        __m256 high;
        SampleGains<Channels>(g, low, high);
        _mm256_storeu_ps(frames, _mm256_mul_ps(_mm256_loadu_ps(frames), low));
        _mm256_storeu_ps(frames + 8, _mm256_mul_ps(_mm256_loadu_ps(frames + 8), high));
    });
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

MEVO_AVX2_END

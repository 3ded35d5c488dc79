// The AVX2 build of the statistics: the 16-bit kernel in 256-bit vectors and
// the in-order routines of the other formats. Only the routine selection
// calls in here; everything built for the wider instruction set has internal
// linkage.
#include "converter/instruction_set.h"
#include "converter/pcm/sample_readers.h"
#include "converter/stats/statistics.h"

#include <immintrin.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

MEVO_AVX2_BEGIN
#include "converter/stats/statistics_in_order.h"
#include "converter/stats/statistics_pcm16_kernel.h"

namespace mevo {
namespace {

// Adds the 32-bit lanes of v, taken as unsigned, to the 64-bit lanes of acc.
inline __m256i AddWidened(__m256i acc, __m256i v)
{
    acc = _mm256_add_epi64(acc, _mm256_cvtepu32_epi64(_mm256_castsi256_si128(v)));
    return _mm256_add_epi64(acc, _mm256_cvtepu32_epi64(_mm256_extracti128_si256(v, 1)));
}

// Sixteen samples at a time. Multiply-adds of sample pairs give the sums:
// with a weight of 1, the sign or the sample itself on one channel's
// positions and 0 on the other's, each 32-bit lane holds one sample, its
// magnitude or its square; for mono the pairs are summed as they come (a
// pair of squares is at most 2^31, read as unsigned).
// One channel's lane sums (for mono: the one channel's).
struct CSideSums {
    __m256i sum;
    __m256i absSum;
    __m256i squareSum;

    CSideSums() : sum(_mm256_setzero_si256()), absSum(sum), squareSum(sum) {}

    // Sums and magnitudes of x; gives its 32-bit lane squares.
    [[gnu::always_inline]] __m256i Add(__m256i x, __m256i sign, __m256i mask, __m256i ones)
    {
        sum = _mm256_add_epi32(sum, _mm256_madd_epi16(x, _mm256_and_si256(ones, mask)));
        absSum = _mm256_add_epi32(absSum, _mm256_madd_epi16(x, _mm256_and_si256(sign, mask)));
        return _mm256_madd_epi16(x, _mm256_and_si256(x, mask));
    }
    void Store(pcm16::CStretch& s, int c) const
    {
        alignas(32) std::int32_t sums[8], absSums[8];
        alignas(32) std::int64_t squares[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(sums), sum);
        _mm256_store_si256(reinterpret_cast<__m256i*>(absSums), absSum);
        _mm256_store_si256(reinterpret_cast<__m256i*>(squares), squareSum);
        for (int lane = 0; lane < 8; ++lane) {
            s.sum[c] += sums[lane];
            s.absSum[c] += absSums[lane];
        }
        for (int lane = 0; lane < 4; ++lane) s.squareSum[c] += static_cast<double>(squares[lane]);
    }
};

// Sixteen samples at a time. Multiply-adds of sample pairs give the sums:
// with a weight of 1, the sign or the sample itself on one channel's
// positions and 0 on the other's, each 32-bit lane holds one sample, its
// magnitude or its square; for mono the pairs are summed as they come (a
// pair of squares is at most 2^31, read as unsigned).
template <int Channels>
pcm16::CStretch MeasureAvx2(const BYTE* p, LONG nSamples)
{
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i leftMask = Channels == 2 ? _mm256_set1_epi32(0x0000FFFF) : _mm256_set1_epi32(-1);
    const __m256i rightMask = _mm256_set1_epi32(static_cast<int>(0xFFFF0000u));
    __m256i lowest = _mm256_set1_epi16(32767);
    __m256i highest = _mm256_set1_epi16(-32768);
    CSideSums left;
    CSideSums right;
    auto load = [&](LONG at) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2 * at));
        lowest = _mm256_min_epi16(lowest, x);
        highest = _mm256_max_epi16(highest, x);
        return x;
    };
    auto sign = [&](__m256i x) { return _mm256_or_si256(_mm256_srai_epi16(x, 15), ones); };
    LONG i = 0;
    if constexpr (Channels == 2) {
        // One square per lane is at most 2^30, so two loads' squares add up
        // in 32 bits before they are widened.
        for (; i + 32 <= nSamples; i += 32) {
            const __m256i a = load(i);
            const __m256i b = load(i + 16);
            const __m256i sa = sign(a);
            const __m256i sb = sign(b);
            left.squareSum = AddWidened(left.squareSum, _mm256_add_epi32(left.Add(a, sa, leftMask, ones),
                                                                         left.Add(b, sb, leftMask, ones)));
            right.squareSum = AddWidened(right.squareSum, _mm256_add_epi32(right.Add(a, sa, rightMask, ones),
                                                                           right.Add(b, sb, rightMask, ones)));
        }
    }
    for (; i + 16 <= nSamples; i += 16) {
        const __m256i x = load(i);
        const __m256i s = sign(x);
        left.squareSum = AddWidened(left.squareSum, left.Add(x, s, leftMask, ones));
        if constexpr (Channels == 2) right.squareSum = AddWidened(right.squareSum, right.Add(x, s, rightMask, ones));
    }
    alignas(32) std::int16_t lows[16], highs[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lows), lowest);
    _mm256_store_si256(reinterpret_cast<__m256i*>(highs), highest);
    pcm16::CStretch s;
    for (int lane = 0; lane < 16; ++lane) {
        const int c = lane % Channels;
        if (lows[lane] < s.lowest[c]) s.lowest[c] = lows[lane];
        if (highs[lane] > s.highest[c]) s.highest[c] = highs[lane];
    }
    left.Store(s, 0);
    if constexpr (Channels == 2) right.Store(s, 1);
    pcm16::AddTail<Channels>(s, p, i, nSamples);
    return s;
}

struct SAvx2Entries {
    template <int Channels, class Reader>
    static void InOrder(CLevelStatistics& stats, const BYTE* p, LONG nFrames)
    {
        AccumulateFormatInOrder<Channels, Reader>(stats, p, nFrames);
    }
    template <int Channels>
    static void Pcm16(CLevelStatistics& stats, const BYTE* p, LONG nFrames)
    {
        pcm16::Accumulate<Channels>(stats, p, nFrames, MeasureAvx2<Channels>);
    }
};

constexpr SStatisticsTable<SAvx2Entries> kAvx2Table;

}  // namespace
}  // namespace mevo
MEVO_AVX2_END

namespace mevo {

StatisticsRoutine detail::Avx2Pcm16StatisticsRoutine(int nChannels)
{
    return nChannels == 2 ? SAvx2Entries::Pcm16<2> : SAvx2Entries::Pcm16<1>;
}

StatisticsRoutine detail::Avx2StatisticsRoutine(const WAVEFORMATEX& input) { return kAvx2Table.For(input); }

}  // namespace mevo

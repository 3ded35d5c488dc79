// The level statistics of 16-bit input, written once over the vector width
// so the baseline and the AVX2 builds add in the same way. Included only by
// statistics*.cpp; everything here has internal linkage, so each build keeps
// its own copy.
//
// 16-bit samples are integers, so every figure but the single-precision sum
// can be added in any order without changing it: integer sums are exact, and
// the double sums are exact while they stay below 2^53. The single-precision
// sum is exact too while it holds an integer and no partial sum leaves
// +-2^24; a stretch whose magnitudes cannot take it there is added in one
// step, any other stretch sample by sample in input order.
#pragma once

#include "converter/stats/statistics.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace mevo {

namespace {
namespace pcm16 {

// Frames per stretch. Long stretches spend less on folding lanes together;
// short ones more often keep the running sum exact in one step. The length
// halves after a stretch that had to be summed in order and doubles after
// one that did not. At most 4096 frames, so 32-bit lane sums cannot
// overflow.
constexpr LONG kMinStretchFrames = 256;
constexpr LONG kMaxStretchFrames = 4096;
constexpr double kExactFloatLimit = 16777216.0;  // 2^24

struct CStretch {
    // The extremes start at the far ends of the range, so a stretch with no
    // negative (or no non-negative) sample leaves the running one alone.
    std::int32_t lowest[2] = {32767, 32767};
    std::int32_t highest[2] = {-32768, -32768};
    std::int64_t sum[2] = {0, 0};
    std::int64_t absSum[2] = {0, 0};
    double squareSum[2] = {0.0, 0.0};
};

// Vectors of kBytes bytes: 16-bit samples, their 32-bit widening (half the
// samples) and the double widening of that (a quarter). The types are spelt
// out per width (a vector size that depends on a template parameter is not
// kept on an alias); the baseline build uses 16 bytes.
template <int kBytes>
struct CLaneTypes;

template <>
struct CLaneTypes<16> {
    using Samples = std::int16_t __attribute__((vector_size(16)));
    using HalfSamples = std::int16_t __attribute__((vector_size(8)));
    using Wide = std::int32_t __attribute__((vector_size(16)));
    using HalfWide = std::int32_t __attribute__((vector_size(8)));
    using Doubles = double __attribute__((vector_size(16)));
};


template <int kBytes>
struct CLanes : CLaneTypes<kBytes> {
    using T = CLaneTypes<kBytes>;
    static constexpr int kSamples = kBytes / 2;

    template <int kOffset, class To, class From, std::size_t... I>
    static To Part(From v, std::index_sequence<I...>)
    {
        return __builtin_shufflevector(v, v, (kOffset + static_cast<int>(I))...);
    }
    template <int kHalf>
    static typename T::Wide Widen(typename T::Samples v)
    {
        const auto part =
            Part<kHalf * kSamples / 2, typename T::HalfSamples>(v, std::make_index_sequence<kSamples / 2>{});
        return __builtin_convertvector(part, typename T::Wide);
    }
    template <int kHalf>
    static typename T::Doubles WidenToDoubles(typename T::Wide v)
    {
        const auto part = Part<kHalf * kSamples / 4, typename T::HalfWide>(v, std::make_index_sequence<kSamples / 4>{});
        return __builtin_convertvector(part, typename T::Doubles);
    }
};

// Samples i ... nSamples - 1 one by one.
template <int Channels>
inline void AddTail(CStretch& s, const BYTE* p, LONG i, LONG nSamples)
{
    for (; i < nSamples; ++i) {
        std::int16_t x;
        std::memcpy(&x, p + 2 * i, 2);
        const int c = static_cast<int>(i % Channels);
        if (x < s.lowest[c]) s.lowest[c] = x;
        if (x > s.highest[c]) s.highest[c] = x;
        s.sum[c] += x;
        s.absSum[c] += x < 0 ? -x : x;
        s.squareSum[c] += static_cast<double>(x) * x;
    }
}

// The figures of nSamples interleaved samples. Lanes hold alternating
// channels for stereo (every lane count is even), one channel for mono.
template <int kBytes, int Channels>
[[gnu::always_inline]] inline CStretch Measure(const BYTE* p, LONG nSamples)
{
    using L = CLanes<kBytes>;
    typename L::Samples lowest = {};
    typename L::Samples highest = {};
    lowest += std::int16_t{32767};
    highest += std::int16_t{-32768};
    typename L::Wide sum = {};
    typename L::Wide absSum = {};
    typename L::Doubles squares[2] = {};
    auto addHalf = [&](typename L::Wide w) {
        sum += w;
        absSum += w < 0 ? -w : w;
        const auto d0 = L::template WidenToDoubles<0>(w);
        const auto d1 = L::template WidenToDoubles<1>(w);
        squares[0] += d0 * d0;
        squares[1] += d1 * d1;
    };
    LONG i = 0;
    for (; i + L::kSamples <= nSamples; i += L::kSamples) {
        typename L::Samples x;
        std::memcpy(&x, p + 2 * i, sizeof x);
        lowest = x < lowest ? x : lowest;
        highest = x > highest ? x : highest;
        addHalf(L::template Widen<0>(x));
        addHalf(L::template Widen<1>(x));
    }
    // Lanes are read back through arrays (templated vector types cannot be
    // subscripted).
    std::int16_t lows[L::kSamples], highs[L::kSamples];
    std::int32_t sums[L::kSamples / 2], absSums[L::kSamples / 2];
    double squareSums[2][L::kSamples / 4];
    std::memcpy(lows, &lowest, sizeof lows);
    std::memcpy(highs, &highest, sizeof highs);
    std::memcpy(sums, &sum, sizeof sums);
    std::memcpy(absSums, &absSum, sizeof absSums);
    std::memcpy(squareSums, squares, sizeof squareSums);
    CStretch s;
    for (int lane = 0; lane < L::kSamples; ++lane) {
        const int c = lane % Channels;
        if (lows[lane] < s.lowest[c]) s.lowest[c] = lows[lane];
        if (highs[lane] > s.highest[c]) s.highest[c] = highs[lane];
    }
    for (int lane = 0; lane < L::kSamples / 2; ++lane) {
        s.sum[lane % Channels] += sums[lane];
        s.absSum[lane % Channels] += absSums[lane];
    }
    for (const auto& part : squareSums)
        for (int lane = 0; lane < L::kSamples / 4; ++lane) s.squareSum[lane % Channels] += part[lane];
    AddTail<Channels>(s, p, i, nSamples);
    return s;
}

// The single-precision running sums of a stretch, sample by sample.
template <int Channels>
inline void SumInOrder(CLevelStatistics& stats, const BYTE* p, LONG nFrames)
{
    using V2f = float __attribute__((vector_size(8)));
    V2f sum = {stats.sum[0], stats.sum[1]};
    for (LONG k = 0; k < nFrames; ++k, p += 2 * Channels) {
        std::int16_t x[2] = {0, 0};
        std::memcpy(x, p, 2 * Channels);
        sum += V2f{static_cast<float>(x[0]), static_cast<float>(x[1])};
    }
    stats.sum[0] = sum[0];
    if constexpr (Channels == 2) stats.sum[1] = sum[1];
}

// Measure is the stretch routine of the build: CStretch (const BYTE*, LONG nSamples).
template <int Channels, class MeasureStretch>
void Accumulate(CLevelStatistics& stats, const BYTE* p, LONG nFrames, MeasureStretch measure)
{
    LONG stretch = kMaxStretchFrames;
    while (nFrames > 0) {
        const LONG n = nFrames < stretch ? nFrames : stretch;
        const CStretch s = measure(p, n * Channels);
        bool exact = true;
        for (int c = 0; c < Channels; ++c) {
            stats.MergeExtremes(c, static_cast<float>(s.lowest[c]), static_cast<float>(s.highest[c]));
            stats.absSum[c] += static_cast<double>(s.absSum[c]);
            stats.squareSum[c] += s.squareSum[c];
            exact = exact && stats.sum[c] == std::trunc(stats.sum[c]) &&
                    std::fabs(stats.sum[c]) + static_cast<double>(s.absSum[c]) <= kExactFloatLimit;
        }
        if (exact) {
            for (int c = 0; c < Channels; ++c)
                stats.sum[c] = static_cast<float>(static_cast<double>(stats.sum[c]) + static_cast<double>(s.sum[c]));
            stretch = stretch < kMaxStretchFrames ? 2 * stretch : stretch;
        } else {
            SumInOrder<Channels>(stats, p, n);
            stretch = stretch > kMinStretchFrames ? stretch / 2 : stretch;
        }
        stats.frames += n;
        p += static_cast<std::ptrdiff_t>(n) * Channels * 2;
        nFrames -= n;
    }
}

}  // namespace pcm16
}  // namespace
}  // namespace mevo

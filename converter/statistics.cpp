#include "converter/statistics.h"

#include "converter/sample_readers.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace mevo {
namespace {

// Folds the extremes of a stretch of samples into the running ones. Only a
// negative sample can lower the minimum and only a non-negative one can
// raise the maximum, whatever the running values were set to.
inline void MergeExtremes(CLevelStatistics& stats, int c, float lowest, float highest)
{
    if (lowest < 0.0f && lowest < stats.minimum[c]) stats.minimum[c] = lowest;
    if (highest >= 0.0f && highest > stats.maximum[c]) stats.maximum[c] = highest;
}

// One channel's running figures, kept in registers while a block is added.
// The extremes of the block are taken plainly (no branch on the sign) and
// folded in at the end, which gives the same result.
struct CRunningChannel {
    float lowest = std::numeric_limits<float>::infinity();
    float highest = -std::numeric_limits<float>::infinity();
    float sum;
    double absSum, squareSum;

    CRunningChannel(const CLevelStatistics& stats, int c)
        : sum(stats.sum[c]), absSum(stats.absSum[c]), squareSum(stats.squareSum[c])
    {
    }
    [[gnu::always_inline]] void Add(float x)
    {
        lowest = x < lowest ? x : lowest;
        highest = x > highest ? x : highest;
        const double wide = x;
        absSum += std::fabs(wide);
        squareSum += wide * wide;
        sum += x;
    }
    void Store(CLevelStatistics& stats, int c) const
    {
        MergeExtremes(stats, c, lowest, highest);
        stats.sum[c] = sum;
        stats.absSum[c] = absSum;
        stats.squareSum[c] = squareSum;
    }
};

using V2f = float __attribute__((vector_size(8)));
using V2d = double __attribute__((vector_size(16)));
using V2l = std::int64_t __attribute__((vector_size(16)));

// Both channels of stereo input side by side in vector lanes: each lane is
// still added in input order, so every figure is the same as channel by
// channel.
struct CRunningStereo {
    V2f lowest = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
    V2f highest = -lowest;
    V2f sum;
    V2d absSum, squareSum;

    explicit CRunningStereo(const CLevelStatistics& stats)
        : sum{stats.sum[0], stats.sum[1]}, absSum{stats.absSum[0], stats.absSum[1]},
          squareSum{stats.squareSum[0], stats.squareSum[1]}
    {
    }
    [[gnu::always_inline]] void Add(V2f x)
    {
        lowest = x < lowest ? x : lowest;
        highest = x > highest ? x : highest;
        const V2d wide = __builtin_convertvector(x, V2d);
        absSum += reinterpret_cast<V2d>(reinterpret_cast<V2l>(wide) & V2l{INT64_MAX, INT64_MAX});
        squareSum += wide * wide;
        sum += x;
    }
    void Store(CLevelStatistics& stats) const
    {
        for (int c = 0; c < 2; ++c) {
            MergeExtremes(stats, c, lowest[c], highest[c]);
            stats.sum[c] = sum[c];
            stats.absSum[c] = absSum[c];
            stats.squareSum[c] = squareSum[c];
        }
    }
};

// Every figure added sample by sample in input order: the reference the
// faster routines reproduce.
template <int Channels, class Reader>
[[gnu::always_inline]] inline void AccumulateInOrder(CLevelStatistics& stats, const BYTE* p, LONG nFrames,
                                                     Reader read)
{
    if constexpr (Channels == 2) {
        CRunningStereo running(stats);
        for (LONG k = 0; k < nFrames; ++k) {
            const float left = read(p);
            running.Add(V2f{left, read(p)});
        }
        running.Store(stats);
    } else {
        CRunningChannel running(stats, 0);
        for (LONG k = 0; k < nFrames; ++k) running.Add(read(p));
        running.Store(stats, 0);
    }
    stats.frames += nFrames;
}

// The input format's float reader, inlined.
template <int Channels, class Reader>
void AccumulateFormat(CLevelStatistics& stats, const BYTE* p, LONG nFrames)
{
    AccumulateInOrder<Channels>(stats, p, nFrames, [](const BYTE*& q) {
        const float x = Reader::Float(q);
        q += Reader::kBytes;
        return x;
    });
}

// 16-bit samples are integers, so every figure but the single-precision sum
// can be added in any order without changing it: integer sums are exact, and
// the double sums are exact while they stay below 2^53. The single-precision
// sum is exact too while it holds an integer and no partial sum leaves
// +-2^24; a stretch whose magnitudes cannot take it there is added in one
// step, any other stretch sample by sample as the reference does.
namespace pcm16 {

using V8s = std::int16_t __attribute__((vector_size(16)));
using V4i = std::int32_t __attribute__((vector_size(16)));
using V2d = double __attribute__((vector_size(16)));

// Frames per stretch: small enough that its magnitudes rarely push the
// running sum past 2^24 and that 32-bit lane sums cannot overflow.
constexpr LONG kStretchFrames = 512;
constexpr double kExactFloatLimit = 16777216.0;  // 2^24

struct CStretch {
    std::int32_t lowest[2] = {0, 0};
    std::int32_t highest[2] = {0, 0};
    std::int64_t sum[2] = {0, 0};
    std::int64_t absSum[2] = {0, 0};
    double squareSum[2] = {0.0, 0.0};
};

inline V4i Widen(V8s v, int half)
{
    using V4s = std::int16_t __attribute__((vector_size(8)));
    const V4s part = half == 0 ? __builtin_shufflevector(v, v, 0, 1, 2, 3) : __builtin_shufflevector(v, v, 4, 5, 6, 7);
    return __builtin_convertvector(part, V4i);
}

inline V2d WidenPair(V4i v, int pair)
{
    using V2i = std::int32_t __attribute__((vector_size(8)));
    const V2i part = pair == 0 ? __builtin_shufflevector(v, v, 0, 1) : __builtin_shufflevector(v, v, 2, 3);
    return __builtin_convertvector(part, V2d);
}

// The figures of nSamples interleaved samples. Lanes hold alternating
// channels for stereo (8 lanes, an even count), one channel for mono.
template <int Channels>
[[gnu::always_inline]] inline CStretch Measure(const BYTE* p, LONG nSamples)
{
    V8s lowest = {};
    V8s highest = {};
    V4i sum = {};
    V4i absSum = {};
    V2d squares[2] = {};
    LONG i = 0;
    for (; i + 8 <= nSamples; i += 8) {
        V8s x;
        std::memcpy(&x, p + 2 * i, sizeof x);
        lowest = x < lowest ? x : lowest;
        highest = x > highest ? x : highest;
        for (int half = 0; half < 2; ++half) {
            const V4i w = Widen(x, half);
            sum += w;
            absSum += w < 0 ? -w : w;
            for (int pair = 0; pair < 2; ++pair) {
                const V2d d = WidenPair(w, pair);
                squares[pair] += d * d;
            }
        }
    }
    CStretch s;
    for (int lane = 0; lane < 8; ++lane) {
        const int c = lane % Channels;
        if (lowest[lane] < s.lowest[c]) s.lowest[c] = lowest[lane];
        if (highest[lane] > s.highest[c]) s.highest[c] = highest[lane];
    }
    for (int lane = 0; lane < 4; ++lane) {
        s.sum[lane % Channels] += sum[lane];
        s.absSum[lane % Channels] += absSum[lane];
    }
    for (int pair = 0; pair < 2; ++pair)
        for (int lane = 0; lane < 2; ++lane) s.squareSum[lane % Channels] += squares[pair][lane];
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
    return s;
}

template <int Channels>
[[gnu::always_inline]] inline void Accumulate(CLevelStatistics& stats, const BYTE* p, LONG nFrames)
{
    while (nFrames > 0) {
        const LONG n = nFrames < kStretchFrames ? nFrames : kStretchFrames;
        const CStretch s = Measure<Channels>(p, n * Channels);
        bool exact = true;
        for (int c = 0; c < Channels; ++c) {
            MergeExtremes(stats, c, static_cast<float>(s.lowest[c]), static_cast<float>(s.highest[c]));
            stats.absSum[c] += static_cast<double>(s.absSum[c]);
            stats.squareSum[c] += s.squareSum[c];
            exact = exact && stats.sum[c] == std::trunc(stats.sum[c]) &&
                    std::fabs(stats.sum[c]) + static_cast<double>(s.absSum[c]) <= kExactFloatLimit;
        }
        if (exact) {
            for (int c = 0; c < Channels; ++c)
                stats.sum[c] = static_cast<float>(static_cast<double>(stats.sum[c]) + static_cast<double>(s.sum[c]));
        } else {
            const BYTE* q = p;
            for (LONG k = 0; k < n; ++k)
                for (int c = 0; c < Channels; ++c, q += 2) stats.sum[c] += SReadPcm16::Float(q);
        }
        stats.frames += n;
        p += static_cast<std::ptrdiff_t>(n) * Channels * 2;
        nFrames -= n;
    }
}

}  // namespace pcm16

template <int Channels>
void AccumulatePcm16(CLevelStatistics& stats, const BYTE* p, LONG nFrames)
{
    pcm16::Accumulate<Channels>(stats, p, nFrames);
}

constexpr double kFloatScale = 1.0 / 32768.0;

}  // namespace

CLevelFigures FiguresOf(const CLevelStatistics& stats, bool bFloatScale)
{
    const double scale = bFloatScale ? kFloatScale : 1.0;
    CLevelFigures figures;
    figures.norm = bFloatScale ? 1.0 : 32768.0;
    for (int c = 0; c < 2; ++c) {
        CChannelFigures& f = figures.channels[c];
        f.minimum = stats.minimum[c] * scale;
        f.maximum = stats.maximum[c] * scale;
        f.average = stats.absSum[c] / stats.frames * scale;
        f.rms = std::sqrt(stats.squareSum[c] / stats.frames) * scale;
        f.dc = stats.sum[c] * scale;
    }
    return figures;
}

void RestoreChannel(CLevelStatistics& stats, int nChannel, const CChannelFigures& figures, bool bFloatScale)
{
    const double scale = bFloatScale ? 32768.0 : 1.0;
    if (stats.frames < 1.0) stats.frames = 1.0;
    const double n = stats.frames;
    stats.minimum[nChannel] = static_cast<float>(figures.minimum * scale);
    stats.maximum[nChannel] = static_cast<float>(figures.maximum * scale);
    stats.absSum[nChannel] = figures.average * n * scale;
    const double rms = figures.rms * scale;
    stats.squareSum[nChannel] = rms * rms * n;
    stats.sum[nChannel] = static_cast<float>(figures.dc * scale);
}

StatisticsRoutine SelectStatisticsRoutine(const WAVEFORMATEX& input)
{
    // Indexed by ESampleFormat, then by channel count - 1.
    static constexpr StatisticsRoutine routines[kSampleFormatCount][2] = {
        {AccumulateFormat<1, SReadPcm8>, AccumulateFormat<2, SReadPcm8>},
        {AccumulateFormat<1, SReadALaw>, AccumulateFormat<2, SReadALaw>},
        {AccumulateFormat<1, SReadMuLaw>, AccumulateFormat<2, SReadMuLaw>},
        {AccumulatePcm16<1>, AccumulatePcm16<2>},
        {AccumulateFormat<1, SReadPcm24>, AccumulateFormat<2, SReadPcm24>},
        {AccumulateFormat<1, SReadPcm32>, AccumulateFormat<2, SReadPcm32>},
        {AccumulateFormat<1, SReadFloat32>, AccumulateFormat<2, SReadFloat32>},
    };
    return routines[static_cast<int>(SampleFormatOf(input))][input.nChannels == 2 ? 1 : 0];
}

}  // namespace mevo

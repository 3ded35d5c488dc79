#include "converter/stats/statistics.h"

#include "converter/pcm/sample_readers.h"
#include "converter/stats/statistics_pcm16_kernel.h"
#include "converter/pcm/wide_clones.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace mevo {
namespace {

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
        stats.MergeExtremes(c, lowest, highest);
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
            stats.MergeExtremes(c, lowest[c], highest[c]);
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
MEVO_WIDE_CLONES void AccumulateFormat(CLevelStatistics& stats, const BYTE* p, LONG nFrames)
{
    AccumulateInOrder<Channels>(stats, p, nFrames, [](const BYTE*& q) {
        const float x = Reader::Float(q);
        q += Reader::kBytes;
        return x;
    });
}


// Baseline vectors: 16 bytes.
template <int Channels>
void AccumulatePcm16(CLevelStatistics& stats, const BYTE* p, LONG nFrames)
{
    pcm16::Accumulate<Channels>(stats, p, nFrames, pcm16::Measure<16, Channels>);
}

StatisticsRoutine WidePcm16StatisticsRoutine([[maybe_unused]] int nChannels)
{
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx2")) return detail::Avx2Pcm16StatisticsRoutine(nChannels);
#endif
    return nullptr;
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

StatisticsRoutine detail::BaselinePcm16StatisticsRoutine(int nChannels)
{
    return nChannels == 2 ? AccumulatePcm16<2> : AccumulatePcm16<1>;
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
    const ESampleFormat format = SampleFormatOf(input);
    const int channels = input.nChannels == 2 ? 2 : 1;
    if (format == ESampleFormat::Pcm16) {
        if (const StatisticsRoutine wide = WidePcm16StatisticsRoutine(channels)) return wide;
    }
    return routines[static_cast<int>(format)][channels - 1];
}

}  // namespace mevo

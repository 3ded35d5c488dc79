// The level statistics added sample by sample in input order, through an
// input format's float reader: the reference the faster routines reproduce.
// Included by statistics.cpp and statistics_avx2.cpp; everything here has
// internal linkage, so each build keeps its own copy.
#pragma once

#include "converter/pcm/sample_readers.h"
#include "converter/stats/statistics.h"

#include <cmath>
#include <cstdint>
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
[[gnu::always_inline]] inline void AccumulateFormatInOrder(CLevelStatistics& stats, const BYTE* p, LONG nFrames)
{
    AccumulateInOrder<Channels>(stats, p, nFrames, [](const BYTE*& q) {
        const float x = Reader::Float(q);
        q += Reader::kBytes;
        return x;
    });
}
// One instruction set's routines, indexed by ESampleFormat, then by channel
// count - 1: Entries::InOrder<Channels, Reader> for every format but 16-bit
// PCM, which has Entries::Pcm16<Channels>.
template <class Entries>
struct SStatisticsTable {
    StatisticsRoutine routines[kSampleFormatCount][2] = {
        {Entries::template InOrder<1, SReadPcm8>, Entries::template InOrder<2, SReadPcm8>},
        {Entries::template InOrder<1, SReadALaw>, Entries::template InOrder<2, SReadALaw>},
        {Entries::template InOrder<1, SReadMuLaw>, Entries::template InOrder<2, SReadMuLaw>},
        {Entries::template Pcm16<1>, Entries::template Pcm16<2>},
        {Entries::template InOrder<1, SReadPcm24>, Entries::template InOrder<2, SReadPcm24>},
        {Entries::template InOrder<1, SReadPcm32>, Entries::template InOrder<2, SReadPcm32>},
        {Entries::template InOrder<1, SReadFloat32>, Entries::template InOrder<2, SReadFloat32>},
    };

    StatisticsRoutine For(const WAVEFORMATEX& input) const
    {
        return routines[static_cast<int>(SampleFormatOf(input))][input.nChannels == 2 ? 1 : 0];
    }
};

}  // namespace
}  // namespace mevo

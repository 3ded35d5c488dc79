/*
 * Turns accumulated level sums into reported figures and back, and picks the routine that
 * accumulates them. That routine adds blocks of frames to a CLevelStatistics; FiguresOf reads the
 * result without changing it, and RestoreChannel writes figures back so later blocks continue from
 * them. The sums stay on the 16-bit scale; only the figures are rescaled.
 */
#include "converter/stats/statistics.h"

#include "converter/instruction_set.h"
#include "converter/pcm/sample_readers.h"
#include "converter/stats/statistics_in_order.h"
#include "converter/stats/statistics_pcm16_kernel.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace mevo {
namespace {

struct SBaselineEntries {
    template <int Channels, class Reader>
    static void InOrder(CLevelStatistics& stats, const BYTE* p, LONG nFrames)
    {
        AccumulateFormatInOrder<Channels, Reader>(stats, p, nFrames);
    }
    // Baseline vectors: 16 bytes.
    template <int Channels>
    static void Pcm16(CLevelStatistics& stats, const BYTE* p, LONG nFrames)
    {
        pcm16::Accumulate<Channels>(stats, p, nFrames, pcm16::Measure<16, Channels>);
    }
};

constexpr SStatisticsTable<SBaselineEntries> kBaselineTable;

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
        // Four frames with a squareSum of 2^30 give an rms of sqrt(2^28) = 16384, or 0.5 on the
        // float scale.
        f.average = stats.absSum[c] / stats.frames * scale;
        f.rms = std::sqrt(stats.squareSum[c] / stats.frames) * scale;
        f.dc = stats.sum[c] * scale;
    }
    return figures;
}

void RestoreChannel(CLevelStatistics& stats, int nChannel, const CChannelFigures& figures, bool bFloatScale)
{
    const double scale = bFloatScale ? 32768.0 : 1.0;
    // Must come before n is taken: with zero frames absSum and squareSum would be stored as 0 and
    // FiguresOf would divide by zero.
    if (stats.frames < 1.0) stats.frames = 1.0;
    const double n = stats.frames;
    stats.minimum[nChannel] = static_cast<float>(figures.minimum * scale);
    stats.maximum[nChannel] = static_cast<float>(figures.maximum * scale);
    stats.absSum[nChannel] = figures.average * n * scale;
    const double rms = figures.rms * scale;
    stats.squareSum[nChannel] = rms * rms * n;
    // Not multiplied by n, as dc is already a sum. A fractional result makes the 16-bit routines
    // add in sample order.
    stats.sum[nChannel] = static_cast<float>(figures.dc * scale);
}

StatisticsRoutine detail::BaselinePcm16StatisticsRoutine(int nChannels)
{
    return nChannels == 2 ? SBaselineEntries::Pcm16<2> : SBaselineEntries::Pcm16<1>;
}

StatisticsRoutine SelectStatisticsRoutine(const WAVEFORMATEX& input)
{
    // When kWithAvx2 is false the branch is discarded, so the build needs no definition of the
    // AVX2 routine.
    if constexpr (kWithAvx2) {
        if (ActiveInstructionSet() == EInstructionSet::Avx2) return detail::Avx2StatisticsRoutine(input);
    }
    return kBaselineTable.For(input);
}

}  // namespace mevo

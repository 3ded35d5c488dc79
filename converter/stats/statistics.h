// Level statistics of analysed input: per channel the extremes, the running
// sum, the sum of magnitudes and the sum of squares, on the 16-bit scale
// (full scale 32768) of the float sample reader.
#pragma once

#include <mevoaudec/types.h>
#include <mevoaudec/wave_format.h>

namespace mevo {

struct CLevelStatistics {
    double frames = 0.0;              // frames analysed
    float minimum[2] = {0.0f, 0.0f};  // most negative sample, never above 0
    float maximum[2] = {0.0f, 0.0f};  // most positive sample, never below 0
    float sum[2] = {0.0f, 0.0f};      // running sum, added in order in single precision
    double absSum[2] = {0.0, 0.0};    // sum of |x|
    double squareSum[2] = {0.0, 0.0}; // sum of x^2

    // Folds the extremes of a stretch of channel c into the running ones.
    // Only a negative sample can lower the minimum and only a non-negative
    // one raise the maximum, whatever the running values were set to.
    void MergeExtremes(int c, float lowest, float highest)
    {
        if (lowest < 0.0f && lowest < minimum[c]) minimum[c] = lowest;
        if (highest >= 0.0f && highest > maximum[c]) maximum[c] = highest;
    }
};

// What the statistics getters report for one channel.
struct CChannelFigures {
    double minimum = 0.0;
    double maximum = 0.0;
    double average = 0.0;  // mean magnitude
    double rms = 0.0;
    double dc = 0.0;       // the sum of the samples, not divided by the frame count
};

// The figures of both channels on the 16-bit scale (norm 32768) or the
// float scale (norm 1). Only for a frame count of at least 1.
struct CLevelFigures {
    double norm = 0.0;
    CChannelFigures channels[2];
};
CLevelFigures FiguresOf(const CLevelStatistics& stats, bool bFloatScale);

// Stores figures given on one of the two scales as if they had been
// measured over the current frame count (at least 1).
void RestoreChannel(CLevelStatistics& stats, int nChannel, const CChannelFigures& figures, bool bFloatScale);

// Adds nFrames input frames to the statistics, each sample as the input
// format's float reader gives it.
using StatisticsRoutine = void (*)(CLevelStatistics& stats, const BYTE* pFrames, LONG nFrames);

// The routine for an accepted input format of 1 or 2 channels.
StatisticsRoutine SelectStatisticsRoutine(const WAVEFORMATEX& input);

namespace detail {
// The 16-bit routines of each instruction set, which the selection chooses
// between; the AVX2 ones only for a processor that has it.
StatisticsRoutine BaselinePcm16StatisticsRoutine(int nChannels);
StatisticsRoutine Avx2Pcm16StatisticsRoutine(int nChannels);
// The AVX2 routine for an accepted input format.
StatisticsRoutine Avx2StatisticsRoutine(const WAVEFORMATEX& input);
}  // namespace detail

}  // namespace mevo

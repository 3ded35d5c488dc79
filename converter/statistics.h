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
};

// Reads one input sample on the 16-bit scale and advances the cursor.
using StatisticsReader = float (*)(const BYTE*& p);

// Adds nFrames input frames to the statistics. The reader is the input
// format's float reader; the routines for 16-bit PCM and float input read
// the samples themselves, to the same values.
using StatisticsRoutine = void (*)(CLevelStatistics& stats, const BYTE* pFrames, LONG nFrames,
                                   StatisticsReader read);

// The routine for an input format of 1 or 2 channels.
StatisticsRoutine SelectStatisticsRoutine(const WAVEFORMATEX& input);

}  // namespace mevo

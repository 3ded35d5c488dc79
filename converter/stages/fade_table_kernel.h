// The table fades' gain loops, written once: included by fade_profile.cpp
// and, inside its AVX2 bracket, fade_profile_avx2.cpp, each getting its own
// copy (internal linkage) built for its instruction set.
#pragma once

#include "converter/stages/fade_profile.h"
#include "converter/stages/running_sum.h"

#include <algorithm>

namespace mevo {
namespace {

constexpr int kTableEntries = CFadeProfile::kTableSize;

// One frame of a tabulated shape at its new position. The table is read
// between entries; the value computed at a position is handed out one frame
// later, so the first frame gets the start gain.
inline float TableRead(const float* table, double& gain, double position)
{
    // The position only grows from 0, so the conversion truncates it.
    if (position >= kTableEntries - 1) return table[kTableEntries - 1];
    const auto i = static_cast<int>(position);
    const double fraction = position - i;
    const double current = gain;
    gain = table[i] * (1.0 - fraction) + table[i + 1] * fraction;
    return static_cast<float>(current);
}

// NextGains for the table codes, on the running gain and position: as
// TableRead frame by frame, with the running position advanced a batch at a
// time and the table read in runs of frames between the same two entries.
void TableGains(const float* table, double step, float* pGains, LONG nFrames, double& gain,
                                 double& position)
{
    constexpr LONG kBatch = 1024;
    double values[kBatch];
    while (nFrames > 0) {
        const LONG n = std::min(nFrames, kBatch);
        AdvanceRunningSum(position, step, values, n);
        // Positions only grow: the first m are on the table, the rest past
        // its last entry.
        LONG m = n;
        while (m > 0 && values[m - 1] >= kTableEntries - 1) --m;
        // Each position on the table becomes the gain read there, handed out
        // one frame later: the running gain goes first, the gain of the
        // last position stays running. Past the last entry every frame gets
        // the end gain and the running gain stays.
        if (m > 0) {
            pGains[0] = static_cast<float>(gain);
            for (LONG k = 0; k < m - 1;) {
                const auto entry = static_cast<int>(values[k]);
                const double whole = entry;
                const double next = whole + 1.0;
                const auto end = static_cast<LONG>(
                    std::partition_point(values + k + 1, values + m - 1, [next](double p) { return p < next; }) -
                    values);
                const double lower = table[entry];
                const double upper = table[entry + 1];
                for (; k < end; ++k) {
                    const double fraction = values[k] - whole;
                    pGains[k + 1] = static_cast<float>(lower * (1.0 - fraction) + upper * fraction);
                }
            }
            TableRead(table, gain, values[m - 1]);
        }
        std::fill(pGains + m, pGains + n, table[kTableEntries - 1]);
        pGains += n;
        nFrames -= n;
    }
}

}  // namespace
}  // namespace mevo

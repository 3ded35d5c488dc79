// A plain transcription of the polyphase interpolator, one input sample at a
// time with its own history and table, to hold the fast one against.
#pragma once

#include <mevoaudec/types.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <numeric>
#include <vector>

namespace mevo::test {

// Sums the power series of the Bessel function, making each term from the last one times x * x /
// (4 * k * k), so no factorial is formed. At x = 2 the terms run 1, 1, 0.25, 0.0278 and the sum
// nears 2.28; at x = 0 the first new term is 0 and the result is 1.
inline double ReferenceI0(double x)
{
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1;; ++k) {
        term = term * x * x / (4.0 * k * k);
        sum += term;
        if (term <= 1e-7 * sum) return sum;
    }
}

// Kaiser window shape for a stop band of `a` dB: 60 gives 0.1102 * 51.29 = 5.65, while anything
// below 21 gives 0, a flat window.
inline double ReferenceBeta(double a)
{
    if (a >= 50) return 0.1102 * (a - 8.71);
    if (a >= 21) return 0.5842 * std::pow(a - 21, 0.4) + 0.07886 * (a - 21);
    return 0.0;
}

// The passband is a percentage below 100, or the two edges meet and the width divided by is 0. For
// 160 phases, 85 and 60, half is 1931, 3863 / 160 truncates to 24, and the even count goes up to
// 25.
inline LONG ReferenceTaps(LONG phases, double passband, double attenuation)
{
    const double fp = passband / (200.0 * phases);
    const double fs = (200.0 - passband) / (200.0 * phases);
    const auto half = static_cast<long long>((attenuation - 8) / (28.72 * (fs - fp)));
    LONG t = static_cast<LONG>((2 * half + 1) / phases);
    return t % 2 ? t : t + 1;
}

// rows[p][t]: tap t weighs the sample t back.
inline std::vector<std::vector<float>> ReferenceTable(LONG phases, LONG taps, double attenuation)
{
    const long long n = static_cast<long long>(phases) * taps;
    const long long centre = n / 2;
    const double beta = ReferenceBeta(attenuation);
    std::vector<double> h(static_cast<std::size_t>(n), 0.0);
    h[centre] = 1.0;
    // Stops short of distance `centre`, so h[0] keeps its 0. With 160 phases and 25 taps the peak
    // h[2000] lands in row 80, tap 12.
    for (long long d = 1; d < centre; ++d) {
        const double r = static_cast<double>(d) / centre;
        const double v = ReferenceI0(beta * std::sqrt(1 - r * r)) / ReferenceI0(beta) *
                         std::sin(std::numbers::pi * d / phases) * phases / (std::numbers::pi * d);
        h[centre + d] = v;
        h[centre - d] = v;
    }
    std::vector<std::vector<float>> rows(phases, std::vector<float>(taps));
    for (LONG p = 0; p < phases; ++p)
        for (LONG t = 0; t < taps; ++t) rows[p][t] = static_cast<float>(h[static_cast<std::size_t>(t) * phases + p]);
    return rows;
}

// Exact mode when step > 0, else fractional stepping; float output; the
// first `delay` outputs are dropped.
class CReferenceInterpolator {
public:
    // m_rows must stay declared ahead of m_nTaps, and m_nTaps ahead of m_history, since each is
    // initialised from the one before. There must be at least one row, of two or more taps.
    CReferenceInterpolator(std::vector<std::vector<float>> rows, LONG step, double fracStep, LONG delay, LONG channels)
        : m_rows(std::move(rows)), m_nTaps(static_cast<LONG>(m_rows[0].size())), m_nStep(step), m_dFrac(fracStep),
          m_nDelay(delay), m_nChannels(channels), m_history(channels, std::vector<float>(m_nTaps, 0.0f))
    {
    }

    void Push(const float* frame, std::vector<float>& out)
    {
        const LONG phases = static_cast<LONG>(m_rows.size());
        auto emit = [&](LONG row) {
            for (LONG c = 0; c < m_nChannels; ++c) {
                // Oldest first, the new sample last.
                float y = 0.0f;
                bool first = true;
                for (LONG t = m_nTaps - 1; t >= 1; --t) {
                    // t = T - 1 reads slot 0 and t = 1 reads slot T - 2; the last slot is padding
                    // and is never read.
                    const float term = m_rows[row][t] * m_history[c][m_nTaps - 1 - t];
                    y = first ? term : y + term;
                    first = false;
                }
                y = y + m_rows[row][0] * frame[c];
                if (m_nProduced >= m_nDelay) out.push_back(y);
            }
            // Counted once per frame, after all its channels, so the delay drops whole frames.
            ++m_nProduced;
        };
        if (m_nStep > 0) {
            // With 2 phases and step 3 the phase at each input runs 0, 1, 2: the third input emits
            // nothing and brings it back to 0.
            while (m_nPhase < phases) {
                emit(m_nPhase);
                m_nPhase += m_nStep;
            }
            m_nPhase -= phases;
        } else {
            // Only the row is rounded, the position is not, so rounding errors do not pile up. At
            // 159.6 of 160 phases the row would be 160, so that output waits for the next input,
            // where -0.4 rounds to row 0.
            for (auto k = static_cast<LONG>(m_dPhase + 0.5); k < phases; k = static_cast<LONG>(m_dPhase + 0.5)) {
                emit(k);
                m_dPhase += m_dFrac;
            }
            m_dPhase -= phases;
        }
        // history[c][0] is the oldest of the last T - 1 samples.
        for (LONG c = 0; c < m_nChannels; ++c) {
            m_history[c].erase(m_history[c].begin());
            m_history[c].insert(m_history[c].begin() + (m_nTaps - 2), frame[c]);
            m_history[c].resize(m_nTaps);
        }
    }

private:
    std::vector<std::vector<float>> m_rows;
    LONG m_nTaps;
    LONG m_nStep;
    double m_dFrac;
    LONG m_nDelay;
    LONG m_nChannels;
    std::vector<std::vector<float>> m_history;
    LONG m_nPhase = 0;
    double m_dPhase = 0.0;
    long long m_nProduced = 0;
};

}  // namespace mevo::test

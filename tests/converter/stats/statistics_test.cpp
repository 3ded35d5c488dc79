/*
 * Checks the level figures of audio blocks: extremes, sum, sum of absolute values and sum of
 * squares per channel, on the scale of 16-bit samples whatever the input format. Routines add to a
 * CLevelStatistics that the caller keeps, so a signal may arrive in many calls. Reference computes
 * the same figures one sample at a time, and ExpectSame compares without tolerance, so a faster
 * routine must reproduce even the rounding of the plain loop.
 */
#include "converter/instruction_set.h"
#include "converter/stats/statistics.h"
#include "tests/support/wave_formats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using mevo::CLevelStatistics;

namespace {

using mevo::test::Format;

// The figures added sample by sample, as the definition reads.
CLevelStatistics Reference(const std::vector<float>& samples, int channels)
{
    CLevelStatistics s;
    for (size_t i = 0; i < samples.size(); ++i) {
        const int c = static_cast<int>(i % channels);
        const float x = samples[i];
        // Both extremes start at 0 and move only outward, so a signal that never goes below zero
        // keeps a minimum of 0.
        if (x < 0 && x < s.minimum[c]) s.minimum[c] = x;
        if (x >= 0 && x > s.maximum[c]) s.maximum[c] = x;
        s.absSum[c] += std::fabs(static_cast<double>(x));
        // The product of two floats is exact in double. For 16-bit input the sum is too: 300001
        // squares of at most 2^30 stay near 3.2e14, far below 2^53.
        s.squareSum[c] += static_cast<double>(x) * x;
        s.sum[c] += x;
    }
    s.frames = static_cast<double>(samples.size() / channels);
    return s;
}

void ExpectSame(const CLevelStatistics& a, const CLevelStatistics& b)
{
    EXPECT_EQ(a.frames, b.frames);
    // Mono results are compared in both channels as well, so a mono routine must leave channel 1
    // at its starting values.
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(a.minimum[c], b.minimum[c]) << c;
        EXPECT_EQ(a.maximum[c], b.maximum[c]) << c;
        EXPECT_EQ(a.sum[c], b.sum[c]) << c;
        EXPECT_EQ(a.absSum[c], b.absSum[c]) << c;
        EXPECT_EQ(a.squareSum[c], b.squareSum[c]) << c;
    }
}

TEST(StatisticsTest, MonoFiguresOf16BitAndFloatInput)
{
    const std::int16_t pcm[4] = {1000, -2000, 3000, -4000};
    // Dividing by 32768 is exact in float, so both inputs describe the same samples and must give
    // the same figures, such as 1 + 4 + 9 + 16 = 30 million for the squares.
    const float ieee[4] = {1000 / 32768.0f, -2000 / 32768.0f, 3000 / 32768.0f, -4000 / 32768.0f};
    const WAVEFORMATEX formats[2] = {Format(WAVE_FORMAT_PCM, 1, 16), Format(WAVE_FORMAT_IEEE_FLOAT, 1, 32)};
    const void* data[2] = {pcm, ieee};
    for (int f = 0; f < 2; ++f) {
        CLevelStatistics s;
        mevo::SelectStatisticsRoutine(formats[f])(s, static_cast<const BYTE*>(data[f]), 4);
        EXPECT_EQ(s.frames, 4.0);
        EXPECT_EQ(s.minimum[0], -4000.0f);
        EXPECT_EQ(s.maximum[0], 3000.0f);
        EXPECT_EQ(s.sum[0], -2000.0f);
        EXPECT_EQ(s.absSum[0], 10000.0);
        EXPECT_EQ(s.squareSum[0], 30e6);
        EXPECT_EQ(s.minimum[1], 0.0f);
        EXPECT_EQ(s.absSum[1], 0.0);
    }
}

struct SignalCase {
    const char* name;
    int channels;
    // Beyond 2^24 a float no longer holds every integer, so the order of additions starts to
    // matter. An offset of -9000 gets there after about 1900 frames, 700 after about 24000.
    int offset;     // a DC offset that drives the running sum past 2^24
    int amplitude;
};

// GoogleTest picks this up to print the parameter by name instead of as raw bytes.
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class Pcm16StatisticsTest : public testing::TestWithParam<SignalCase> {};

// 16-bit input is added stretch by stretch; every figure must still equal
// the sample-by-sample one exactly, in any blocking.
TEST_P(Pcm16StatisticsTest, EqualsTheInOrderFiguresInAnyBlocking)
{
    const SignalCase& c = GetParam();
    std::mt19937 rng(11);
    std::vector<std::int16_t> pcm(static_cast<size_t>(300001) * c.channels);
    for (auto& s : pcm) {
        const int v = c.offset + static_cast<int>(rng() % (2 * c.amplitude + 1)) - c.amplitude;
        // With amplitude 32768 the value can reach 32768, one more than 16 bits hold; without the
        // clamp it would wrap to -32768.
        s = static_cast<std::int16_t>(std::clamp(v, -32768, 32767));
    }
    // The absolute value of -32768 does not fit in 16 bits, so a routine has to widen before it
    // drops the sign. The quiet signal would not contain this sample by itself.
    pcm[5] = -32768;
    const std::vector<float> samples(pcm.begin(), pcm.end());
    const CLevelStatistics expected = Reference(samples, c.channels);
    std::vector<mevo::StatisticsRoutine> routines = {mevo::detail::BaselinePcm16StatisticsRoutine(c.channels)};
    if constexpr (mevo::kWithAvx2) {
        // The AVX2 routine runs only where that set is active; elsewhere its instructions would
        // fault.
        if (mevo::ActiveInstructionSet() == mevo::EInstructionSet::Avx2)
            routines.push_back(mevo::detail::Avx2Pcm16StatisticsRoutine(c.channels));
    }
    for (const auto routine : routines) {
        CLevelStatistics s;
        const LONG frames = static_cast<LONG>(pcm.size()) / c.channels;
        for (LONG done = 0; done < frames;) {
            // Blocks of 1 to 3000 frames start and stop at odd places, while s carries the figures
            // from one call to the next.
            const LONG n = std::min<LONG>(frames - done, 1 + static_cast<LONG>(rng() % 3000));
            routine(s, reinterpret_cast<const BYTE*>(pcm.data() + static_cast<size_t>(done) * c.channels), n);
            done += n;
        }
        ExpectSame(s, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, Pcm16StatisticsTest,
                         testing::Values(SignalCase{"QuietMono", 1, 0, 300}, SignalCase{"LoudStereo", 2, 0, 32768},
                                         SignalCase{"DriftingStereo", 2, 700, 20000},
                                         SignalCase{"DriftingMono", 1, -9000, 9000}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(StatisticsTest, EightBitInputIsReadAsUnsigned)
{
    // The bytes alternate between channels: 0 and 255 are left, 128 and 64 right. A byte b counts
    // as (b - 128) * 256, so 0 gives -32768, 255 gives 32512, 128 gives 0 and 64 gives -16384.
    const BYTE bytes[4] = {0, 128, 255, 64};
    CLevelStatistics s;
    const auto routine = mevo::SelectStatisticsRoutine(Format(WAVE_FORMAT_PCM, 2, 8));
    routine(s, bytes, 2);
    EXPECT_EQ(s.frames, 2.0);
    EXPECT_EQ(s.minimum[0], -32768.0f);
    EXPECT_EQ(s.maximum[0], 127 * 256.0f);
    EXPECT_EQ(s.minimum[1], -64 * 256.0f);
    EXPECT_EQ(s.maximum[1], 0.0f);
    EXPECT_EQ(s.sum[1], -64 * 256.0f);
}

TEST(StatisticsTest, FloatStereoEqualsTheInOrderFigures)
{
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.01f, 0.3f);
    std::vector<float> ieee(2 * 50000);
    for (auto& x : ieee) x = noise(rng);
    std::vector<float> samples(ieee.size());
    // Scaling by a power of two does not round, so the reference sees the same values as the
    // routine. Values beyond full scale are not clamped on either side.
    for (size_t i = 0; i < ieee.size(); ++i) samples[i] = ieee[i] * 32768.0f;
    CLevelStatistics s;
    mevo::SelectStatisticsRoutine(Format(WAVE_FORMAT_IEEE_FLOAT, 2, 32))(
        s, reinterpret_cast<const BYTE*>(ieee.data()), 50000);
    ExpectSame(s, Reference(samples, 2));
}

}  // namespace

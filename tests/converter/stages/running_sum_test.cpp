#include "converter/stages/running_sum.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

using mevo::AdvanceRunningSum;

namespace {

// The values of x += step one addition at a time, as the reference.
std::vector<double> Serial(double x, double step, LONG n)
{
    std::vector<double> values;
    for (LONG k = 0; k < n; ++k) values.push_back(x += step);
    return values;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Both forms, in batches: the double values bit for bit, the float ones as
// the serial values rounded to float.
void ExpectSerial(double x, double step, LONG n, LONG batch)
{
    const std::vector<double> expected = Serial(x, step, n);
    std::vector<double> values(static_cast<std::size_t>(n));
    std::vector<float> floats(static_cast<std::size_t>(n));
    double running = x;
    double runningForFloats = x;
    for (LONG done = 0; done < n; done += batch) {
        AdvanceRunningSum(running, step, values.data() + done, std::min(batch, n - done));
        AdvanceRunningSum(runningForFloats, step, floats.data() + done, std::min(batch, n - done));
    }
    for (LONG k = 0; k < n; ++k) {
        ASSERT_TRUE(SameBits(values[k], expected[k]))
            << "x " << x << " step " << step << " term " << k << ": " << values[k] << " != " << expected[k];
        ASSERT_EQ(std::bit_cast<std::uint32_t>(floats[k]), std::bit_cast<std::uint32_t>(static_cast<float>(expected[k])))
            << "x " << x << " step " << step << " term " << k;
    }
    EXPECT_TRUE(SameBits(running, expected.back()));
    EXPECT_TRUE(SameBits(runningForFloats, expected.back()));
}

TEST(RunningSum, MatchesTheSerialSumBitForBit)
{
    struct SCase {
        double x, step;
        LONG n;
    };
    const double unit1 = std::ldexp(1.0, -52);  // the unit of [1, 2)
    const SCase cases[] = {
        {0.0, 1.0 / 7.0, 100},           // rising from 0 through every binade to past 1
        {1.0, -1.0 / 7.0, 100},          // falling from 1 through 0 to negatives
        {0.0, 1.0 / 44100.0, 100000},    // a linear fade-in
        {1.0, -1.0 / 48000.0, 100000},   // a linear fade-out
        {0.0, 1000.0 / 88200.0, 100000}, // table positions, past the last entry
        {0.0, 1000.0 / 3.0, 10},
        {1.0, 1.5 * unit1, 5000},        // halfway between units: ties to even
        {1.0, 2.5 * unit1, 5000},
        {1.0, 0.4 * unit1, 100},         // too small to move x
        {1.0, 0.75 * unit1, 5000},       // rounds up to one unit
        {0.5 - 100 * unit1, unit1 / 3, 5000},
        {1e-310, 1e-312, 1000},          // subnormal sums
        {1e308, 1e306, 200},             // up to infinity
        {-3.0, 1.0 / 9.0, 100},
    };
    for (const SCase& c : cases) {
        for (const LONG batch : {1, 3, 64, 100000}) ExpectSerial(c.x, c.step, c.n, batch);
    }
}

TEST(RunningSum, RandomStartsAndStepsMatchTheSerialSum)
{
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> start(0.0, 2.0);
    std::uniform_int_distribution<int> frames(1, 1 << 22);
    for (int trial = 0; trial < 300; ++trial) {
        const double x = trial % 3 == 0 ? 0.0 : start(random);
        const int length = frames(random);
        const double step = (trial % 2 ? 1.0 : -1.0) * (trial % 5 == 0 ? 1000.0 : 1.0) / length;
        ExpectSerial(x, step, 3000, 64);
    }
}

}  // namespace

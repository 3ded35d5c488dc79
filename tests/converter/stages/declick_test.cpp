/*
 * Pins the declick ramp at three levels: the curve values, the declicker that multiplies them into
 * the start and end of a signal, and the routines that scale frames in place. The declicker cases
 * with audio go through RunMono16, which rearms the object and hands it one signal in chosen
 * blocks, so the frame position has to carry over from block to block. Length and switches survive
 * the rearm, which lets a test set them once and replay the same signal in another blocking.
 */
#include "converter/stages/declick_curve.h"
#include "converter/stages/declicker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using mevo::CDeclicker;
using mevo::COutputFrames;

namespace {

TEST(DeclickCurveTest, EightFramesRiseToExactlyOne)
{
    const std::vector<float> curve = mevo::MakeDeclickCurve(8);
    // Entries i and 7 - i add up to about 1.000288, so the rise is symmetric about its middle. The
    // first entry is small but not zero.
    const double expected[8] = {0.000288, 0.018385, 0.116694, 0.348585, 0.651703, 0.883593, 0.981903, 1.0};
    ASSERT_EQ(curve.size(), 8u);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(curve[i], expected[i], 1e-6) << i;
    EXPECT_EQ(curve[7], 1.0f);
}

TEST(DeclickCurveTest, DegenerateLengths)
{
    EXPECT_TRUE(mevo::MakeDeclickCurve(0).empty());
    // Converted to a vector size, -3 would become a huge unsigned number, so a negative length has
    // to count as no length.
    EXPECT_TRUE(mevo::MakeDeclickCurve(-3).empty());
    // One frame: no ramp to shape, full gain (no division by zero).
    EXPECT_EQ(mevo::MakeDeclickCurve(1), std::vector<float>{1.0f});
    const std::vector<float> odd = mevo::MakeDeclickCurve(7);
    ASSERT_EQ(odd.size(), 7u);
    EXPECT_EQ(odd.back(), 1.0f);
    for (size_t i = 1; i < odd.size(); ++i) EXPECT_GT(odd[i], odd[i - 1]);
}

// The samples come in by value and are scaled in place through the block pointer, so the caller's
// signal stays intact for another run. The block sizes must not add up to more than the samples,
// or a block would reach past the buffer.
std::vector<std::int16_t> RunMono16(CDeclicker& declicker, std::vector<std::int16_t> samples, LONGLONG total,
                                    const std::vector<LONG>& blocks)
{
    // A later run on the same object has to start at frame 0 again.
    declicker.Rearm();
    LONG done = 0;
    for (LONG n : blocks) {
        COutputFrames block{reinterpret_cast<BYTE*>(samples.data() + done), n, 2,
                            mevo::SelectFrameGainRoutine(false, 1)};
        declicker.Run(block, total);
        done += n;
    }
    return samples;
}

TEST(DeclickerTest, RampsAConstantAtStartAndEnd)
{
    CDeclicker declicker;
    declicker.SetLength(8);
    ASSERT_EQ(declicker.SetSwitches(1, 1), S_OK);
    const std::vector<std::int16_t> out = RunMono16(declicker, std::vector<std::int16_t>(24, 1000), 20, {24});
    // The fall starts at frame 20 - 8 = 12 and reads the curve backwards: frame 12 takes entry 7
    // (1000), frame 13 entry 6 (981), frame 19 entry 0 (0.288, truncated to 0). Frames 20 to 23
    // lie past the total and are silent.
    const std::vector<std::int16_t> expected = {0,    18,   116,  348,  651,  883,  981, 1000, 1000, 1000, 1000, 1000,
                                                1000, 981, 883, 651, 348, 116, 18, 0, 0, 0, 0, 0};
    EXPECT_EQ(out, expected);
}

TEST(DeclickerTest, OutputDoesNotDependOnBlockSizes)
{
    CDeclicker declicker;
    declicker.SetLength(301);
    ASSERT_EQ(declicker.SetSwitches(1, 1), S_OK);
    std::vector<std::int16_t> signal(5000);
    std::mt19937 rng(7);
    // The cast wraps values above 32767 and the narrowing after the subtraction wraps them back:
    // 60000 becomes -5536, then -35536, stored as 30000. The samples thus span -30000 to 30000.
    for (auto& s : signal) s = static_cast<std::int16_t>(rng() % 60001) - 30000;
    const std::vector<std::int16_t> whole = RunMono16(declicker, signal, 4800, {5000});
    std::vector<LONG> blocks;
    for (LONG left = 5000; left > 0;) {
        const LONG n = std::min<LONG>(left, 1 + static_cast<LONG>(rng() % 97));
        blocks.push_back(n);
        left -= n;
    }
    EXPECT_EQ(RunMono16(declicker, signal, 4800, blocks), whole);
    // The regions overlap when the ramp is longer than half the total; each
    // frame then gets both gains, in any blocking.
    declicker.SetLength(3000);
    // The fall begins at 4800 - 3000 = 1800 and the rise lasts through frame 2999, so frames 1800
    // to 2999 are scaled twice.
    const std::vector<std::int16_t> overlapped = RunMono16(declicker, signal, 4800, {5000});
    EXPECT_EQ(RunMono16(declicker, signal, 4800, blocks), overlapped);
}

TEST(DeclickerTest, NoTotalPutsTheFallingRegionAtTheStart)
{
    CDeclicker declicker;
    declicker.SetLength(8);
    ASSERT_EQ(declicker.SetSwitches(0, 1), S_OK);
    const std::vector<std::int16_t> out = RunMono16(declicker, std::vector<std::int16_t>(10, 1000), 0, {2, 8});
    // Frames 0 and 1 would have been entries 8 and 9: past the curve, silent.
    EXPECT_EQ(out, std::vector<std::int16_t>(10, 0));
}

TEST(DeclickerTest, SwitchesNeedACurveAndTheLengthFollowsTheTotal)
{
    CDeclicker declicker;
    EXPECT_EQ(declicker.SetSwitches(1, 0), E_ACCESSDENIED);
    EXPECT_EQ(declicker.SetSwitches(0, 0), S_OK);
    declicker.SetLength(30000);
    // Half of 44100 is 22050; a ramp cut to that leaves no overlap of rise and fall.
    declicker.LimitToTotal(44100);
    EXPECT_EQ(declicker.Length(), 22050);
    EXPECT_TRUE(declicker.HasCurve());
    // Length 0 drops the curve, so switching a ramp on is refused again.
    declicker.SetLength(0);
    EXPECT_EQ(declicker.SetSwitches(0, 1), E_ACCESSDENIED);
}

// Every layout, over enough frames for the vector loops and their tails:
// each sample times its frame's gain, 16-bit products truncated toward zero.
TEST(FrameGainTest, EachFrameTakesItsOwnGainInEveryLayout)
{
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    constexpr LONG kFrames = 37;
    std::vector<float> gains(kFrames);
    for (auto& g : gains) g = unit(rng);
    gains[0] = 0.0f;
    gains[1] = 1.0f;
    for (int channels : {1, 2}) {
        std::vector<std::int16_t> pcm(kFrames * channels);
        std::vector<float> ieee(pcm.size());
        for (size_t i = 0; i < pcm.size(); ++i) {
            pcm[i] = static_cast<std::int16_t>(static_cast<int>(rng() % 65536) - 32768);
            ieee[i] = pcm[i] / 32768.0f;
        }
        // The most negative sample meets gain 0 here. The float input was filled before this line
        // and keeps its random value.
        pcm[0] = -32768;
        // The routines the processor is given and the baseline ones.
        for (const auto select : {mevo::SelectFrameGainRoutine, mevo::detail::BaselineFrameGainRoutine}) {
            // The routines write over their input, so each one gets fresh copies.
            std::vector<std::int16_t> pcmOut = pcm;
            std::vector<float> ieeeOut = ieee;
            select(false, channels)(reinterpret_cast<BYTE*>(pcmOut.data()), gains.data(), kFrames);
            select(true, channels)(reinterpret_cast<BYTE*>(ieeeOut.data()), gains.data(), kFrames);
            for (size_t i = 0; i < pcm.size(); ++i) {
                const float g = gains[i / channels];
                ASSERT_EQ(pcmOut[i], static_cast<std::int16_t>(std::trunc(pcm[i] * g))) << channels << " " << i;
                ASSERT_EQ(ieeeOut[i], ieee[i] * g) << channels << " " << i;
            }
        }
    }
}

}  // namespace

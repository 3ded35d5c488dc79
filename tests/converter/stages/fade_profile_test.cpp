/*
 * Checks the gains of a fade, from the shape tables to the values handed out frame by frame.
 * Configure sets length and curve code, NextGain yields one gain and moves on, NextGains does the
 * same for a batch, and Rearm goes back to the first frame. Single calls are the reference for
 * batches: two profiles with the same setup run side by side and must agree exactly, also after
 * the fade has ended and its end gain is held.
 */
#include "converter/stages/fade_profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using mevo::CFadeProfile;

namespace {

// Samples are listed for the falling table alone. The rising one has the code one lower and is
// checked as its mirror.
struct ShapeCase {
    LONG fallingCode;
    float at250, at500, at750;
};

class FadeShapeTest : public testing::TestWithParam<ShapeCase> {};

TEST_P(FadeShapeTest, FallingTableHasItsSampleValuesAndRisingMirrorsIt)
{
    const ShapeCase& c = GetParam();
    const auto& falling = CFadeProfile::ShapeTable(c.fallingCode);
    const auto& rising = CFadeProfile::ShapeTable(c.fallingCode - 1);
    EXPECT_NEAR(falling[250], c.at250, 1e-6);
    EXPECT_NEAR(falling[500], c.at500, 1e-6);
    EXPECT_NEAR(falling[750], c.at750, 1e-6);
    EXPECT_EQ(falling[0], 1.0f);
    EXPECT_EQ(falling[999], 0.0f);
    // Mirroring by 999 - j fits a table of 1000 entries. A change of kTableSize needs the literal
    // indexes in this test changed too.
    for (int j = 0; j < CFadeProfile::kTableSize; ++j) ASSERT_EQ(rising[j], falling[999 - j]) << j;
}

// The exponential samples fall by a factor of four per 250 entries, which alone would leave about
// 0.004 at entry 999. The test still wants exactly 0 there, so the last entry cannot simply follow
// the formula.
INSTANTIATE_TEST_SUITE_P(Shapes, FadeShapeTest,
                         testing::Values(ShapeCase{CFadeProfile::eCurvePowerDown, 0.810793f, 0.585786f, 0.318207f},
                                         ShapeCase{CFadeProfile::eCurveExpDown, 0.25f, 0.0625f, 0.015625f},
                                         ShapeCase{CFadeProfile::eCurveS14Down, 0.684156f, 0.5f, 0.315844f},
                                         ShapeCase{CFadeProfile::eCurveS2Down, 0.58587f, 0.5f, 0.41413f}));

TEST(FadeProfileTest, LinearRampsRunFromTheirStartGainAndHoldAtTheEnd)
{
    CFadeProfile up;
    up.Configure(4000, CFadeProfile::eCurveLinearUp);
    CFadeProfile down;
    down.Configure(4000, CFadeProfile::eCurveLinearDown);
    for (int k = 0; k < 4000; ++k) {
        ASSERT_NEAR(up.NextGain(), k / 4000.0, 1e-6) << k;
        ASSERT_NEAR(down.NextGain(), 1.0 - k / 4000.0, 1e-6) << k;
    }
    // The running gain lands within rounding of its end and is then held.
    EXPECT_NEAR(up.NextGain(), 1.0f, 1e-9);
    // This is call 4001, at position 4000 of 4000. It gets a tolerance because the gain was
    // reached by repeated steps; the calls after it must be exact.
    EXPECT_NEAR(down.NextGain(), 0.0f, 1e-9);
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(up.NextGain(), 1.0f);
        EXPECT_EQ(down.NextGain(), 0.0f);
    }
}

TEST(FadeProfileTest, TableCurveCallKPlusOneGivesThePositionKTimesSOverN)
{
    // N = 500 frames over 1000 entries: call k + 1 lands on entry 2k.
    CFadeProfile fade;
    fade.Configure(500, CFadeProfile::eCurveExpDown);
    const auto& table = CFadeProfile::ShapeTable(CFadeProfile::eCurveExpDown);
    EXPECT_EQ(fade.NextGain(), 1.0f);
    for (int k = 1; k < 499; ++k) ASSERT_NEAR(fade.NextGain(), table[2 * k], 1e-6) << k;
    // The first of these is call 500, at position 998. It must already give the end gain 0 and not
    // the small value the curve still has near its end.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(fade.NextGain(), 0.0f);
}

TEST(FadeProfileTest, RearmStartsAgainAndBatchesMatchSingleCalls)
{
    CFadeProfile a;
    CFadeProfile b;
    a.Configure(777, CFadeProfile::eCurveS14Up);
    b.Configure(777, CFadeProfile::eCurveS14Up);
    // The 300 gains are thrown away; they only move the profile off its start, so that a Rearm
    // that did nothing would show.
    for (int k = 0; k < 300; ++k) a.NextGain();
    a.Rearm();
    float gains[1000];
    // The batch is 223 frames longer than the fade, so it holds both the curve and the held end
    // gain.
    a.NextGains(gains, 1000);
    for (int k = 0; k < 1000; ++k) ASSERT_EQ(gains[k], b.NextGain()) << k;
    EXPECT_EQ(gains[0], 0.0f);
    EXPECT_EQ(gains[999], 1.0f);
}

TEST(FadeProfileTest, BatchesPastTheEndHoldTheEndGain)
{
    // Every falling shape, 100 frames, asked for in small batches far past its end.
    for (LONG code = CFadeProfile::eCurvePowerDown; code <= CFadeProfile::eCurveS2Down; code += 2) {
        CFadeProfile batched;
        CFadeProfile single;
        batched.Configure(100, code);
        single.Configure(100, code);
        float gains[7];
        // Sixty batches of 7 ask for 420 gains. The end falls inside batch 14, counted from 0,
        // which covers frames 98 to 104; the later ones start when the fade is already over.
        for (int call = 0; call < 60; ++call) {
            batched.NextGains(gains, 7);
            for (float g : gains) ASSERT_EQ(g, single.NextGain()) << code << " call " << call;
        }
        EXPECT_EQ(gains[6], 0.0f);
    }
}

// Batches are computed apart from single calls; they must agree bit for bit
// for every curve, across entry boundaries, batch edges and past the end.
TEST(FadeProfileTest, BatchesOfAnySizeMatchSingleCalls)
{
    // Lengths below 1000 skip table entries from frame to frame, 1000 moves one entry per frame,
    // and longer ones stay near an entry for a while, about 44 frames at 44100. The neighbours of
    // 64 and 1000 catch errors of one frame.
    const ULONG lengths[] = {1, 2, 63, 64, 65, 999, 1000, 1001, 44100, 123457};
    const LONG batches[] = {1, 5, 64, 65, 1000};
    std::vector<float> gains;
    for (LONG code = CFadeProfile::eCurveLinearUp; code <= CFadeProfile::eCurveS2Down; ++code) {
        for (const ULONG length : lengths) {
            for (const LONG batch : batches) {
                CFadeProfile batched;
                CFadeProfile single;
                batched.Configure(length, code);
                single.Configure(length, code);
                gains.resize(static_cast<std::size_t>(batch));
                // At least 200 frames past the end are compared, rounded up to a whole batch.
                for (ULONG done = 0; done < length + 200; done += static_cast<ULONG>(batch)) {
                    batched.NextGains(gains.data(), batch);
                    for (LONG k = 0; k < batch; ++k)
                        ASSERT_EQ(gains[k], single.NextGain())
                            << "code " << code << " length " << length << " batch " << batch << " frame " << done + k;
                }
            }
        }
    }
}

TEST(FadeProfileTest, NoLengthOrUnknownCodeGivesUnitGain)
{
    CFadeProfile none;
    // A rising line would start at gain 0, so a steady 1 shows that the curve is not used at all.
    none.Configure(0, CFadeProfile::eCurveLinearUp);
    CFadeProfile unknown;
    unknown.Configure(100, 10);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(none.NextGain(), 1.0f);
        EXPECT_EQ(unknown.NextGain(), 1.0f);
    }
    // An unknown code discards the length as well, although 100 was passed.
    EXPECT_EQ(unknown.Length(), 0u);
}

}  // namespace

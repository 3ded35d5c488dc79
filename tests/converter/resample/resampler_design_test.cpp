// Designs, tables and argument checks of the sample-rate converter.
#include "converter/resample/resampler.h"

#include "resampler_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace mevo {
namespace {

struct SPairCase {
    DWORD nIn;
    DWORD nOut;
    LONG nQuality;
    bool bExact;
    LONG nPhases;
    LONG nStep;         // exact mode
    double dFracStep;   // nearest-phase mode
    LONG nTaps;
    LONG nDelay;
};

class RatePairDesign : public ::testing::TestWithParam<SPairCase> {};

TEST_P(RatePairDesign, PhasesStepTapsDelay)
{
    const SPairCase& c = GetParam();
    CResampler r;
    ASSERT_EQ(r.SetQuality(c.nQuality), S_OK);
    r.SetRates(c.nIn, c.nOut, 2);
    EXPECT_EQ(r.ExactMode(), c.bExact);
    EXPECT_EQ(r.Phases(), c.nPhases);
    EXPECT_EQ(r.IntegerStep(), c.nStep);
    EXPECT_DOUBLE_EQ(r.FractionalStep(), c.dFracStep);
    EXPECT_EQ(r.Taps(), c.nTaps);
    EXPECT_EQ(r.Delay(), c.nDelay);
}

INSTANTIATE_TEST_SUITE_P(
    Figures, RatePairDesign,
    ::testing::Values(SPairCase{44100, 48000, 1, true, 160, 147, 0.0, 25, 14},
                      SPairCase{48000, 44100, 1, true, 147, 160, 0.0, 25, 11},
                      SPairCase{11025, 48000, 1, false, 500, 0, 114.84375, 25, 54},
                      SPairCase{11025, 48000, 2, true, 640, 147, 0.0, 65, 141},
                      SPairCase{48000, 24000, 1, true, 1, 2, 0.0, 25, 6},
                      SPairCase{44100, 48000, 0, true, 160, 147, 0.0, 13, 7},
                      SPairCase{44100, 48000, 2, true, 160, 147, 0.0, 65, 35},
                      SPairCase{44100, 48000, 3, true, 160, 147, 0.0, 201, 109}));

// The tap count depends only on the quality, whatever the rates.
TEST(ResamplerDesign, TapsPerQuality)
{
    const LONG expected[4] = {13, 25, 65, 201};
    const DWORD pairs[][2] = {{8000, 44100}, {96000, 44100}, {22050, 16000}, {44100, 44101}};
    for (LONG q = 0; q < 4; ++q) {
        for (const auto& p : pairs) {
            CResampler r;
            ASSERT_EQ(r.SetQuality(q), S_OK);
            r.SetRates(p[0], p[1], 1);
            EXPECT_EQ(r.Taps(), expected[q]) << q << " " << p[0] << "->" << p[1];
        }
    }
}

TEST(ResamplerDesign, TableMatchesThePrototype)
{
    const struct {
        DWORD in, out;
        LONG quality;
    } cases[] = {{44100, 48000, 1}, {48000, 44100, 3}, {11025, 48000, 0}};
    for (const auto& c : cases) {
        CResampler r;
        r.SetQuality(c.quality);
        r.SetRates(c.in, c.out, 1);
        const double attenuation[] = {60, 60, 100, 143};
        const auto rows = test::ReferenceTable(r.Phases(), r.Taps(), attenuation[c.quality]);
        double worstRowSumError = 0.0;
        for (LONG p = 0; p < r.Phases(); ++p) {
            double sum = 0.0;
            for (LONG t = 0; t < r.Taps(); ++t) {
                ASSERT_EQ(r.PhaseCoefficient(p, t), rows[p][t]) << p << " " << t;
                sum += rows[p][t];
            }
            worstRowSumError = std::max(worstRowSumError, std::fabs(sum - 1.0));
        }
        // Unit gain per phase: a row sum is the response at DC plus its images at
        // multiples of the input rate, each within the stop-band ripple.
        const double floatRounding = r.Taps() * 0x1p-24;
        EXPECT_LT(worstRowSumError, 4 * std::pow(10.0, -attenuation[c.quality] / 20) + floatRounding)
            << c.in << "->" << c.out;
    }
}

TEST(ResamplerDesign, HalvingIsPlainDecimation)
{
    CResampler r;
    r.SetRates(48000, 24000, 1);
    ASSERT_EQ(r.Phases(), 1);
    for (LONG t = 0; t < r.Taps(); ++t) {
        if (t == r.Taps() / 2)
            EXPECT_EQ(r.PhaseCoefficient(0, t), 1.0f);
        else
            EXPECT_LT(std::fabs(r.PhaseCoefficient(0, t)), 1e-15f) << t;
    }
}

TEST(ResamplerDesign, ArgumentRefusals)
{
    CResampler r;
    EXPECT_EQ(r.SetQuality(4), E_INVALIDARG);
    EXPECT_EQ(r.SetQuality(-1), E_INVALIDARG);
    EXPECT_EQ(r.SetFilter(1, 4), E_INVALIDARG);
    EXPECT_EQ(r.SetFilter(1, -1), E_INVALIDARG);
    EXPECT_EQ(r.SetResamplerLength(6), E_INVALIDARG);
    EXPECT_EQ(r.SetResamplerLength(1024), E_INVALIDARG);
    for (double x : {2.5, 0.0, -1.0, std::nan("")}) EXPECT_EQ(r.SetResamplerRatio(x), E_INVALIDARG) << x;
    EXPECT_EQ(r.SetQuality(2), S_OK);
    EXPECT_EQ(r.SetQuality(2), S_OK);
    float in = 0.0f;
    LONG n = 0;
    EXPECT_EQ(r.Process(nullptr, 1, &in, true, 1, &n), E_POINTER);
    EXPECT_EQ(r.Process(&in, 1, nullptr, true, 1, &n), E_POINTER);
    EXPECT_EQ(r.Flush(true, 1, nullptr, &n), E_POINTER);
    EXPECT_EQ(r.Flush(true, 1, &in, nullptr), E_POINTER);
}

TEST(ResamplerDesign, RatioModeTables)
{
    CResampler fresh;  // no table yet: the ratio table has 15 taps
    ASSERT_EQ(fresh.SetResamplerRatio(2.0), S_OK);
    EXPECT_EQ(fresh.Taps(), 15);
    EXPECT_EQ(fresh.Phases(), 1000);
    EXPECT_EQ(fresh.Delay(), 15);
    EXPECT_DOUBLE_EQ(fresh.FractionalStep(), 500.0);
    ASSERT_EQ(fresh.SetResamplerLength(16), S_OK);
    EXPECT_EQ(fresh.Taps(), 17);
    EXPECT_EQ(fresh.Delay(), 17);  // trunc(2.0 * 17 * 0.5 + 0.5)
    const auto rows = test::ReferenceTable(1000, 17, 60);
    EXPECT_EQ(fresh.PhaseCoefficient(357, 4), rows[357][4]);

    // A length set while a rate pair runs leaves the pair alone and waits
    // for ratio mode.
    CResampler pair;
    pair.SetRates(44100, 48000, 2);
    ASSERT_EQ(pair.SetResamplerLength(31), S_OK);
    EXPECT_TRUE(pair.ExactMode());
    EXPECT_EQ(pair.Phases(), 160);
    EXPECT_EQ(pair.Taps(), 25);
    EXPECT_EQ(pair.IntegerStep(), 147);
    ASSERT_EQ(pair.SetResamplerRatio(0.5), S_OK);
    EXPECT_FALSE(pair.ExactMode());
    EXPECT_EQ(pair.Phases(), 1000);
    EXPECT_EQ(pair.Taps(), 31);
    EXPECT_EQ(pair.Delay(), 8);  // trunc(0.5 * 31 * 0.5 + 0.5)
}

// The phase budget stays the quality's: an earlier exact pair does not
// shrink the next design.
TEST(ResamplerDesign, BudgetIndependentOfHistory)
{
    CResampler used;
    used.SetQuality(0);
    used.SetRates(48000, 44100, 2);
    used.SetRates(22050, 16000, 2);
    CResampler fresh;
    fresh.SetQuality(0);
    fresh.SetRates(22050, 16000, 2);
    EXPECT_EQ(used.Phases(), fresh.Phases());
    EXPECT_EQ(used.Phases(), 250);
    EXPECT_EQ(used.ExactMode(), fresh.ExactMode());
    EXPECT_EQ(used.FractionalStep(), fresh.FractionalStep());
}

TEST(ResamplerDesign, OutputCapacity)
{
    CResampler r;
    ASSERT_EQ(r.SetFilter(1, 1), S_OK);
    r.SetRates(44100, 48000, 1);
    EXPECT_EQ(r.OutputCapacity(2205, 2), 7184);
    CResampler plain;
    plain.SetFilter(0, 1);
    plain.SetRates(44100, 48000, 2);
    EXPECT_EQ(plain.OutputCapacity(2205, 4), 2401 * 4);
    EXPECT_EQ(plain.OutputCapacity(0, 4), 4);
    EXPECT_EQ(plain.OutputCapacity(0x7fffffff, 4), 0x7fffffff);  // too large to express
    CResampler ratio;
    ratio.SetResamplerRatio(1.5);
    EXPECT_EQ(ratio.OutputCapacity(100, 4), 201 * 4);
    // A filter switched on in ratio mode was never designed: no block rounding.
    ratio.SetFilter(1, 2);
    EXPECT_EQ(ratio.OutputCapacity(100, 4), 201 * 4);
}

// The layout of the sums is bounded whatever the rates or the ratio: past a
// spread of fifteen windows each group holds one output, and the phase
// arithmetic of a steep fall stays within its integers (the sanitizer
// build checks the float-to-integer conversions).
TEST(ResamplerDesign, LayoutBoundedWhateverTheRatio)
{
    struct SSteep {
        DWORD nIn;
        DWORD nOut;
        double dRatio;  // > 0: ratio mode
        LONG nQuality;
        bool bOneOutputPerGroup;
    };
    const SSteep cases[] = {
        {4294967295u, 4000, 0, 1, true},  {4294967294u, 4000, 0, 3, true}, {4000, 4294967295u, 0, 1, false},
        {48000, 44100, 0, 3, false},      {0, 0, 0.5, 1, false},           {0, 0, 1e-2, 1, true},
        {0, 0, 1e-7, 1, true},            {0, 0, 1e-9, 1, true},           {0, 0, 1e-300, 1, true},
    };
    constexpr std::size_t kBudgetBytes = std::size_t{32} << 20;
    const std::vector<float> noise(2 * 16384, 0.25f);
    for (const SSteep& c : cases) {
        SCOPED_TRACE(std::to_string(c.nIn) + "->" + std::to_string(c.nOut) + " ratio " + std::to_string(c.dRatio));
        CResampler r;
        ASSERT_EQ(r.SetQuality(c.nQuality), S_OK);
        ASSERT_EQ(r.SetFilter(0, 1), S_OK);
        if (c.dRatio > 0)
            ASSERT_EQ(r.SetResamplerRatio(c.dRatio), S_OK);
        else
            r.SetRates(c.nIn, c.nOut, 2);
        EXPECT_EQ(r.GroupLead() == 0, c.bOneOutputPerGroup) << r.GroupLead();
        const LONG capacity = r.OutputCapacity(128, 4 * 2);
        if (capacity >= (1 << 24)) continue;  // a steep rise: the output of a block is the caller's to hold
        std::vector<float> out(static_cast<std::size_t>(capacity) / 4 + 1);
        for (int block = 0; block < 128; ++block) {
            LONG produced = -1;
            ASSERT_EQ(r.Process(noise.data(), 128, out.data(), true, 2, &produced), S_OK);
            EXPECT_LE(produced * 8, capacity);
        }
        EXPECT_LT(r.DesignBytes(), kBudgetBytes);
    }
}

}  // namespace
}  // namespace mevo

// The anti-aliasing filter against a direct convolution and its design figures.
#include "converter/resample/fast_fir_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <vector>

namespace mevo {
namespace {

// One row of the design table. dRatio and nTaps go into Design; dCutoff is the expected cutoff as
// a fraction of the sample rate, and nBlock the expected number of frames per filter block.
struct SDesignCase {
    double dRatio;
    LONG nTaps;
    double dCutoff;
    LONG nBlock;
};

class FastFirDesign : public ::testing::TestWithParam<SDesignCase> {};

// The exact mirror symmetry of the coefficients makes the delay the same at all frequencies,
// Taps() / 2 frames, which is what lets the other tests line output up with input frame by frame.
// The sum of 1 is the gain at DC.
TEST_P(FastFirDesign, CutoffBlockAndUnitGain)
{
    const SDesignCase& c = GetParam();
    CFastFirFilter filter;
    ASSERT_EQ(filter.Design(c.dRatio, c.nTaps), S_OK);
    EXPECT_NEAR(filter.Cutoff(), c.dCutoff, 1e-12);
    EXPECT_EQ(filter.BlockFrames(), c.nBlock);
    EXPECT_EQ(filter.Delay(), filter.Taps() / 2);
    const std::vector<double>& h = filter.Coefficients();
    EXPECT_NEAR(std::accumulate(h.begin(), h.end(), 0.0), 1.0, 1e-5);
    for (std::size_t i = 0; i < h.size(); ++i) EXPECT_EQ(h[i], h[h.size() - 1 - i]);
}

// The block figures fit overlap-save, transform length less taps plus one: 1024 - 127 + 1 = 898
// and 1024 - 63 + 1 = 962. Even tap requests give the block of one tap fewer, 898 for 128 and 2048
// - 999 + 1 = 1050 for 1000, while the expected cutoff still counts from the requested number: 128
// - 63 = 65 and 1000 - 63 = 937.
INSTANTIATE_TEST_SUITE_P(Figures, FastFirDesign,
                         ::testing::Values(SDesignCase{2.0, 127, 0.25, 898}, SDesignCase{0.5, 511, 0.2425, 514},
                                           SDesignCase{0.5, 63, 0.21, 962}, SDesignCase{0.5, 255, 0.235, 770},
                                           SDesignCase{0.5, 128, 0.5 * (0.41 + 65 * 0.08 / 448), 898},
                                           SDesignCase{0.9, 1000, 0.9 * (0.41 + 937 * 0.08 / 448), 1050}));

// Feeds the stream in the given block sizes (cycled), then drains.
std::vector<float> RunFilter(CFastFirFilter& filter, const std::vector<float>& input, LONG nChannels,
                             const std::vector<LONG>& blocks)
{
    // Sizes in blocks are frames, not samples, and must be positive or the loop would not advance.
    // A filter for more than one channel needs SetChannels before it comes here.
    const LONG frames = static_cast<LONG>(input.size()) / nChannels;
    std::vector<float> out;
    std::vector<float> buffer;
    LONG at = 0;
    for (std::size_t b = 0; at < frames; ++b) {
        const LONG n = std::min(blocks[b % blocks.size()], frames - at);
        buffer.assign(static_cast<std::size_t>(filter.BlockedCapacity(n)) * nChannels, 0.0f);
        LONG produced = -1;
        // S_FALSE is a success code too, returned when a block is too short to yield output, so
        // the check is for non-negative rather than S_OK.
        EXPECT_GE(filter.Process(true, &input[static_cast<std::size_t>(at) * nChannels], n, buffer.data(), &produced),
                  0);
        out.insert(out.end(), buffer.begin(), buffer.begin() + produced * nChannels);
        at += n;
    }
    // The filter holds back the last frames until Drain, so without this step the output would be
    // shorter than the input.
    buffer.assign(static_cast<std::size_t>(filter.DrainCapacity()) * nChannels, 0.0f);
    LONG drained = -1;
    EXPECT_EQ(filter.Drain(true, buffer.data(), &drained), S_OK);
    out.insert(out.end(), buffer.begin(), buffer.begin() + drained * nChannels);
    return out;
}

TEST(FastFirFilter, ImpulseComesOutCentredAndWhole)
{
    CFastFirFilter filter;
    ASSERT_EQ(filter.Design(0.5, 127), S_OK);
    std::vector<float> input(10000, 0.0f);
    input[5000] = 1.0f;
    const std::vector<float> out = RunFilter(filter, input, 1, {777, 1, 4096, 63});
    ASSERT_EQ(out.size(), 10000u);
    const auto peak = std::max_element(out.begin(), out.end()) - out.begin();
    // The peak stays at the input position because the filter's delay is already taken out of the
    // stream.
    EXPECT_EQ(peak, 5000);
    for (LONG j = 1; j <= 63; ++j) EXPECT_NEAR(out[5000 + j], out[5000 - j], 1e-7) << j;
    // The centre tap of a windowed sinc is twice its cutoff, here 2 * 0.225 = 0.45.
    EXPECT_NEAR(out[5000], 2 * 0.225, 1e-6);
}

TEST(FastFirFilter, ShortInputIsHeldUntilLaterOrDrained)
{
    CFastFirFilter filter;
    ASSERT_EQ(filter.Design(0.5, 127), S_OK);
    // 62 frames is one short of that, so Process must write nothing, and a buffer sized only for
    // Drain is enough for both calls.
    const std::vector<float> few(62, 0.5f);  // M1 - delay = 63 frames fill the history
    std::vector<float> buffer(static_cast<std::size_t>(filter.DrainCapacity()));
    LONG produced = -1;
    EXPECT_EQ(filter.Process(true, few.data(), 62, buffer.data(), &produced), S_FALSE);
    EXPECT_EQ(produced, 0);
    EXPECT_EQ(filter.Drain(true, buffer.data(), &produced), S_OK);
    EXPECT_EQ(produced, 62);
}

// Overlap-save against the direct form in double, with the two channels
// sharing one transform; 16-bit output is the float output limited.
TEST(FastFirFilter, MatchesDirectConvolutionPerChannel)
{
    for (LONG taps : {63, 511}) {
        CFastFirFilter filter;
        ASSERT_EQ(filter.Design(0.9, taps), S_OK);
        filter.SetChannels(2);
        std::mt19937 rng(taps);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        const LONG frames = 3000;
        std::vector<float> input(2 * frames);
        for (float& v : input) v = dist(rng);
        const std::vector<float> out = RunFilter(filter, input, 2, {1000, 17, 1});
        ASSERT_EQ(out.size(), input.size());
        const std::vector<double>& h = filter.Coefficients();
        const LONG half = filter.Taps() / 2;
        double worst = 0.0;
        for (LONG n = 0; n < frames; ++n) {
            for (LONG c = 0; c < 2; ++c) {
                double y = 0.0;
                for (LONG k = 0; k < filter.Taps(); ++k) {
                    // Adding half undoes the delay, and input outside the stream counts as zero.
                    // With 63 taps half is 31, so at n = 0 tap 0 reads frame 31, tap 31 reads
                    // frame 0 and later taps are skipped.
                    const LONG i = n + half - k;
                    if (i >= 0 && i < frames) y += h[k] * input[2 * i + c];
                }
                worst = std::max(worst, std::fabs(y - out[2 * n + c]));
            }
        }
        EXPECT_LT(worst, 2e-6) << taps;
    }
}

TEST(FastFirFilter, SixteenBitOutputIsTheLimitedFloatOutput)
{
    // Two filters of the same design, since each keeps its own history and a second run through
    // one would continue the first stream.
    CFastFirFilter floats;
    CFastFirFilter shorts;
    ASSERT_EQ(floats.Design(0.5, 63), S_OK);
    ASSERT_EQ(shorts.Design(0.5, 63), S_OK);
    std::vector<float> input(2000);
    // The amplitude of 1.5 goes beyond full scale, so both limits are exercised.
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = 1.5f * std::sin(0.01f * static_cast<float>(i));
    std::vector<float> f(static_cast<std::size_t>(floats.BlockedCapacity(2000)));
    std::vector<std::int16_t> s(f.size());
    LONG nf = 0;
    LONG ns = 0;
    floats.Process(true, input.data(), 2000, f.data(), &nf);
    shorts.Process(false, input.data(), 2000, s.data(), &ns);
    ASSERT_EQ(nf, ns);
    ASSERT_GT(nf, 0);
    for (LONG i = 0; i < nf; ++i) {
        // Limiting has to come before the cast, which is undefined out of range and otherwise
        // truncates toward zero. A sample of 1.0 scales to 32768 and becomes 32767.
        const float v = std::fmin(std::fmax(f[i] * 32768.0f, -32768.0f), 32767.0f);
        EXPECT_EQ(s[i], static_cast<std::int16_t>(v)) << i;
    }
}

TEST(FastFirFilter, NullPointersAndEmptyCalls)
{
    CFastFirFilter filter;
    ASSERT_EQ(filter.Design(0.5, 63), S_OK);
    float x = 0.0f;
    // Starts non-zero so that the later check for 0 shows the empty call wrote the count.
    LONG n = 5;
    EXPECT_EQ(filter.Process(true, nullptr, 1, &x, &n), E_POINTER);
    EXPECT_EQ(filter.Process(true, &x, 1, nullptr, &n), E_POINTER);
    EXPECT_EQ(filter.Process(true, &x, 0, &x, &n), S_FALSE);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(filter.Drain(true, nullptr, &n), E_POINTER);
    // 2000 / 962 is 2 in integers, so the room is four whole blocks, 3848 frames. A filter that
    // was never designed has no block size and asks for none.
    EXPECT_EQ(filter.BlockedCapacity(2000), (2000 / 962 + 2) * 962);
    EXPECT_EQ(CFastFirFilter().BlockedCapacity(2000), 0);
}

}  // namespace
}  // namespace mevo

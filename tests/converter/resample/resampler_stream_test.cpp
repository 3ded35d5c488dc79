// Streams through the sample-rate converter: agreement with the plain
// per-sample form, lengths, independence of block splitting and call
// history, the room the output needs, and quality measured from sines.
#include "converter/resample/resampler.h"

#include "converter/resample/dot_product.h"
#include "resampler_reference.h"
#include "tests/support/guarded_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace mevo {
namespace {

// Stop-band attenuation per quality, dB.
constexpr double kAttenuationDb[4] = {60, 60, 100, 143};

// An aggregate, so cases can leave dRatio out and get a rate pair. In ratio mode Configure ignores
// both rates, which the cases then give as 0.
struct SConfig {
    DWORD nIn;
    DWORD nOut;
    LONG nQuality;
    bool bFilter;
    double dRatio = 0.0;  // > 0: ratio mode instead of a rate pair
};

// Returns void because the ASSERT macros need it; a failed one leaves this function only, and the
// calling test goes on. Quality and filter are set before the rates or the ratio.
void Configure(CResampler& r, const SConfig& c, LONG nChannels)
{
    ASSERT_EQ(r.SetQuality(c.nQuality), S_OK);
    ASSERT_EQ(r.SetFilter(c.bFilter ? 1 : 0, c.nQuality), S_OK);
    if (c.dRatio > 0.0) {
        ASSERT_EQ(r.SetResamplerRatio(c.dRatio), S_OK);
    } else {
        r.SetRates(c.nIn, c.nOut, nChannels);
    }
}

// Runs the stream in blocks (cycled) and flushes, each call into a buffer of
// exactly the announced capacity followed by a guard that must stay intact.
// Returns the output as floats (16-bit output scaled back by 1/32768).
std::vector<float> RunStream(CResampler& r, const std::vector<float>& input, LONG nChannels, const std::vector<LONG>& blocks,
                       bool bFloatOut = true, LONG* pnFlushed = nullptr)
{
    const LONG frames = static_cast<LONG>(input.size()) / nChannels;
    const LONG frameBytes = nChannels * (bFloatOut ? 4 : 2);
    std::vector<float> out;
    test::CGuardedBuffer buffer;
    // Takes the capacity in bytes but the produced count in frames, hence the product with
    // frameBytes. The guard is looked at before any sample is read back.
    auto collect = [&](LONG capacity, LONG produced) {
        EXPECT_LE(produced * frameBytes, capacity);
        ASSERT_TRUE(buffer.GuardIntact()) << "written past the capacity";
        for (LONG i = 0; i < produced * nChannels; ++i) {
            if (bFloatOut) {
                float v;
                // Copied out byte by byte rather than read through a cast pointer, so the buffer
                // needs no float alignment.
                std::memcpy(&v, buffer.Data() + 4 * static_cast<std::size_t>(i), 4);
                out.push_back(v);
            } else {
                std::int16_t v;
                std::memcpy(&v, buffer.Data() + 2 * static_cast<std::size_t>(i), 2);
                out.push_back(v / 32768.0f);
            }
        }
    };
    LONG at = 0;
    // The block list repeats until the input is used up, and the last block is cut to what
    // remains. Its sizes must be positive, or `at` would stop advancing.
    for (std::size_t b = 0; at < frames; ++b) {
        const LONG n = std::min(blocks[b % blocks.size()], frames - at);
        // Asked anew before each call, because the room needed can change with the position in the
        // stream as well as with the block size.
        const LONG capacity = r.OutputCapacity(n, frameBytes);
        buffer.Reset(capacity);
        LONG produced = -1;
        // EXPECT rather than ASSERT, since this function returns a value and the ASSERT macros can
        // only leave a void one.
        EXPECT_EQ(r.Process(&input[static_cast<std::size_t>(at) * nChannels], n, buffer.Data(), bFloatOut, nChannels,
                            &produced),
                  S_OK);
        collect(capacity, produced);
        at += n;
    }
    // A flush is given the room that Latency() further input frames would need; collect then holds
    // it to that bound like any block.
    const LONG capacity = r.OutputCapacity(r.Latency(), frameBytes);
    buffer.Reset(capacity);
    LONG flushed = -1;
    EXPECT_EQ(r.Flush(bFloatOut, nChannels, buffer.Data(), &flushed), S_OK);
    collect(capacity, flushed);
    // The count is in frames, so a caller cutting the tail off the returned samples has to
    // multiply it by the channels.
    if (pnFlushed) *pnFlushed = flushed;
    return out;
}

// Interleaved noise within 0.9 of full scale. The same seed gives the same samples again, which
// lets separate runs be compared on equal input.
std::vector<float> Noise(LONG frames, LONG nChannels, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-0.9f, 0.9f);
    std::vector<float> v(static_cast<std::size_t>(frames) * nChannels);
    for (float& x : v) x = dist(rng);
    return v;
}

// ---------------------------------------------------------------------------

TEST(ResamplerDotProduct, RoutinesKeepTheOrderOfEachSum)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (LONG channels : {1, 2}) {
        for (LONG taps : {15, 25, 65}) {
            const LONG steps = taps + 3;
            // Coefficients are interleaved by lane and frames by channel: step u of lane l sits at
            // u * kDotLanes + l, and its sample at u * channels + ch. Each group has its own
            // stretch of both arrays.
            std::vector<float> coef(static_cast<std::size_t>(kDotBatch) * steps * kDotLanes);
            std::vector<float> frames(static_cast<std::size_t>(kDotBatch) * steps * channels);
            for (float& c : coef) c = dist(rng);
            for (float& x : frames) x = dist(rng);
            // The groups only point into coef and frames, so neither vector may be resized while
            // they are in use.
            SDotGroup groups[kDotBatch];
            for (int g = 0; g < kDotBatch; ++g)
                groups[g] = {&coef[static_cast<std::size_t>(g) * steps * kDotLanes],
                             &frames[static_cast<std::size_t>(g) * steps * channels]};
            const int values = kDotBatch * kDotLanes * channels;
            std::vector<float> portable(static_cast<std::size_t>(values));
            PortableDotRoutines(channels, taps).pfnBatch(groups, steps, portable.data());
            for (int g = 0; g < kDotBatch; ++g) {
                // The single-group routine must give what the batch gives for the same group; its
                // output simply starts at lane 0 instead of g * kDotLanes.
                std::vector<float> one(static_cast<std::size_t>(kDotLanes * channels));
                PortableDotRoutines(channels, taps).pfnOne(&groups[g], steps, one.data());
                for (int l = 0; l < kDotLanes; ++l) {
                    for (LONG ch = 0; ch < channels; ++ch) {
                        // Adds the products one by one from step 0 up. Float addition depends on
                        // order, so the exact comparisons below pass only for routines that round
                        // as this loop does.
                        float sum = 0.0f;
                        for (LONG u = 0; u < steps; ++u)
                            sum += groups[g].pCoefficients[u * kDotLanes + l] * groups[g].pFrames[u * channels + ch];
                        EXPECT_EQ(portable[static_cast<std::size_t>((g * kDotLanes + l) * channels + ch)], sum);
                        EXPECT_EQ(one[static_cast<std::size_t>(l * channels + ch)], sum);
                    }
                }
            }
            const SDotRoutines wide = WideDotRoutines(channels, taps);
            // A null pointer means there is no wide batch routine for this shape, so only the
            // portable one is checked.
            if (!wide.pfnBatch) continue;
            std::vector<float> fused(static_cast<std::size_t>(values));
            wide.pfnBatch(groups, steps, fused.data());
            // A tolerance instead of equality: the wide sums may round differently, as a fused
            // multiply-add does by rounding once where a separate multiply and add round twice.
            for (int i = 0; i < values; ++i) EXPECT_NEAR(fused[i], portable[i], 1e-5f);
        }
    }
}

// The 16-bit store follows the limiting rule exactly, the wide one too, and
// both complex products agree bit for bit.
TEST(ResamplerDotProduct, StoreAndSpectrumProduct)
{
    // The cases cover plain values, both limits, values just past a whole step, NaN, the
    // infinities and values that end as 0. There are 19 of them, so a store working in groups of
    // 4, 8 or 16 also has a remainder to handle.
    const float samples[] = {0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 1.5f, -2.0f, 100.7f / 32768, -100.7f / 32768,
                             32767.9f / 32768, -32768.9f / 32768, std::nanf(""), INFINITY, -INFINITY, 1e-9f, -0.0f,
                             0.25f, 0.75f, -0.125f};
    const LONG n = static_cast<LONG>(std::size(samples));
    // Scaling is by 32768 with the fraction cut towards zero: 0.5 gives 16384, 100.7 steps give
    // 100 and -100.7 give -100. 1.0 would be 32768 and is limited to 32767, while -1.0 just fits;
    // NaN becomes 0.
    const std::int16_t expected[] = {0,     16384, -16384, 32767, -32768, 32767, -32768, 100, -100, 32767,
                                     -32768, 0,    32767,  -32768, 0,     0,     8192,   24576, -4096};
    for (const SDotRoutines& routines : {PortableDotRoutines(2, 25), WideDotRoutines(2, 25)}) {
        // Either set may come without a 16-bit store, and is then passed over.
        if (!routines.pfnStore16) continue;
        std::int16_t got[std::size(samples)];
        routines.pfnStore16(samples, n, got);
        for (LONG i = 0; i < n; ++i) EXPECT_EQ(got[i], expected[i]) << i << " fused " << routines.bFused;
    }
    const SDotRoutines wide = WideDotRoutines(1, 0);
    if (!wide.pfnComplexMultiply) return;
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    // 37 complex values as pairs of floats. The odd count leaves one over for a routine that takes
    // them two or more at a time.
    std::vector<float> data(2 * 37);
    std::vector<float> spectrum(data.size());
    for (float& v : data) v = dist(rng);
    for (float& v : spectrum) v = dist(rng);
    // The product overwrites its first argument, so the portable routine gets a copy made before
    // the wide one changes data.
    std::vector<float> portable = data;
    PortableDotRoutines(1, 0).pfnComplexMultiply(portable.data(), spectrum.data(), 37);
    wide.pfnComplexMultiply(data.data(), spectrum.data(), 37);
    EXPECT_EQ(data, portable);
}

// ---------------------------------------------------------------------------

struct SReferenceCase {
    SConfig config;
    LONG nChannels;
};

class ResamplerReference : public ::testing::TestWithParam<SReferenceCase> {};

// Phases, taps, steps and delay are read from the configured converter, so they are taken as given
// here. What is checked is the coefficients, the order of phases, the history across blocks and
// the sums.
TEST_P(ResamplerReference, MatchesThePerSampleForm)
{
    const SReferenceCase& c = GetParam();
    CResampler r;
    Configure(r, c.config, c.nChannels);
    // Ratio mode is compared with a 60 dB table whatever quality the case names.
    const double attenuation = c.config.dRatio > 0 ? 60.0 : kAttenuationDb[c.config.nQuality];
    test::CReferenceInterpolator ref(test::ReferenceTable(r.Phases(), r.Taps(), attenuation), r.IntegerStep(),
                                     r.FractionalStep(), r.Delay(), c.nChannels);
    const LONG frames = 4000;
    const std::vector<float> input = Noise(frames, c.nChannels, 11);
    std::vector<float> expected;
    for (LONG i = 0; i < frames; ++i) ref.Push(&input[static_cast<std::size_t>(i) * c.nChannels], expected);
    LONG flushed = 0;
    // One cycle of these blocks is 1521 frames, so 4000 frames take two full cycles and a last
    // block of 958. Blocks of 3 and 1 are there to make the history span several calls.
    std::vector<float> out = RunStream(r, input, c.nChannels, {1000, 3, 1, 517}, true, &flushed);
    // The reference has no flush, so the flushed frames are cut off before the lengths are
    // compared.
    out.resize(out.size() - static_cast<std::size_t>(flushed) * c.nChannels);
    ASSERT_EQ(out.size(), expected.size());
    double worst = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) worst = std::max(worst, std::fabs(double(out[i]) - expected[i]));
    // 1e-5 of full scale is -100 dB: wide enough for sums rounded in another way, far too narrow
    // for a wrong row or a sample out of place.
    EXPECT_LT(worst, 1e-5);
}

// The pairs cover rising and falling rates, one and two channels and all four qualities; the last
// two cases set a ratio instead of rates.
INSTANTIATE_TEST_SUITE_P(
    Modes, ResamplerReference,
    ::testing::Values(SReferenceCase{{44100, 48000, 1, false}, 2}, SReferenceCase{{48000, 44100, 1, false}, 2},
                      SReferenceCase{{44100, 48000, 3, false}, 1}, SReferenceCase{{48000, 32000, 2, false}, 1},
                      SReferenceCase{{11025, 48000, 1, false}, 2}, SReferenceCase{{44101, 44100, 0, false}, 1},
                      SReferenceCase{{96000, 8000, 1, false}, 2}, SReferenceCase{{0, 0, 1, false, 1.7}, 2},
                      SReferenceCase{{0, 0, 1, false, 0.3}, 1}));

// ---------------------------------------------------------------------------

class ResamplerSplitting : public ::testing::TestWithParam<SConfig> {};

TEST_P(ResamplerSplitting, OutputDoesNotDependOnBlocks)
{
    const std::vector<float> input = Noise(6000, 2, 5);
    std::vector<float> whole;
    // The single block of 6000 has to stay first in this list, and float output first in the inner
    // one: that pass fills `whole`, which all the others are compared with.
    for (const std::vector<LONG>& blocks : {std::vector<LONG>{6000}, {1}, {7, 13, 1, 999}}) {
        for (bool floatOut : {true, false}) {
            CResampler r;
            Configure(r, GetParam(), 2);
            const std::vector<float> out = RunStream(r, input, 2, blocks, floatOut);
            if (floatOut && blocks.size() == 1 && blocks[0] == 6000) whole = out;
            // Float output must match to the last bit, even for single-frame blocks, so no sum may
            // depend on where a block ends. The 16-bit runs are only checked for length.
            if (floatOut)
                EXPECT_EQ(out, whole) << blocks.size();
            else
                ASSERT_EQ(out.size(), whole.size());
        }
    }
}

// Covers both directions, the filter on and off, and ratio mode, since each may carry state of its
// own from block to block.
INSTANTIATE_TEST_SUITE_P(Orders, ResamplerSplitting,
                         ::testing::Values(SConfig{44100, 48000, 1, false}, SConfig{48000, 44100, 2, true},
                                           SConfig{11025, 48000, 1, true}, SConfig{44101, 44100, 0, false},
                                           SConfig{0, 0, 1, false, 1.25}));

// ---------------------------------------------------------------------------

// Every stream yields its full length, however short, rising or falling,
// with or without the filter, and never more than the announced room.
void CheckTotalLengths(const std::vector<std::array<DWORD, 2>>& pairs, const std::vector<LONG>& lengths)
{
    for (const auto& p : pairs) {
        for (LONG q = 0; q < 4; ++q) {
            for (bool filter : {false, true}) {
                for (LONG frames : lengths) {
                    // A new converter for each stream, so no length can be helped or spoiled by
                    // the one before.
                    CResampler r;
                    Configure(r, {p[0], p[1], q, filter}, 2);
                    const std::vector<float> out = RunStream(r, Noise(frames, 2, 3), 2, {4096});
                    // The product is formed before the division, so a length that comes out whole
                    // stays whole: 12000 * 44100 / 48000 is exactly 11025 and ceil does not raise
                    // it.
                    const double ideal = static_cast<double>(frames) * p[1] / p[0];
                    const auto got = static_cast<double>(out.size() / 2);
                    // In exact mode output k belongs to input time k * in / out, and those before
                    // the end of the input are counted: 5 frames from 44100 to 48000 make 5.44, so
                    // 6. Otherwise the step is a rounded fraction, and the end may shift by a
                    // frame.
                    if (r.ExactMode())
                        EXPECT_EQ(got, std::ceil(ideal)) << p[0] << "->" << p[1] << " q" << q << " f" << filter << " n" << frames;
                    else
                        EXPECT_LE(std::fabs(got - ideal), 1.0) << p[0] << "->" << p[1] << " q" << q << " f" << filter << " n" << frames;
                }
            }
        }
    }
}

TEST(ResamplerStream, TotalLength)
{
    // With four qualities and the filter on and off, these 9 pairs and 3 lengths make 216 streams.
    // 12000 frames need three blocks of 4096; the shorter lengths fit in one.
    CheckTotalLengths({{44100, 48000}, {48000, 44100}, {48000, 32000}, {11025, 48000}, {48000, 11025}, {44100, 44101},
                       {44101, 44100}, {8000, 44100}, {192000, 8000}},
                      {5, 997, 12000});
}

// Every pair of common rates and many lengths; long, so behind a flag.
TEST(ResamplerStream, TotalLengthAllCommonRates)
{
    if (!std::getenv("MEVO_LONG_TESTS")) GTEST_SKIP() << "set MEVO_LONG_TESTS=1 for every pair of common rates";
    // 12 rates make 132 ordered pairs and, with 8 lengths, 4 qualities and both filter settings,
    // 8448 streams. 44099 and 47999 are there for pairs without a small common ratio.
    const DWORD rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 192000, 44099, 47999};
    std::vector<std::array<DWORD, 2>> pairs;
    for (DWORD a : rates)
        for (DWORD b : rates)
            if (a != b) pairs.push_back({a, b});
    // 4096 and 4097 sit on either side of the block size used, so the second ends with a block of
    // a single frame.
    CheckTotalLengths(pairs, {1, 2, 13, 100, 1001, 4096, 4097, 30011});
}

// Settings changed in any order between blocks, mid-stream included: every
// call stays within the room it announced.
TEST(ResamplerStream, AnyOrderOfCallsStaysInBounds)
{
    // The fixed seed makes the sequence repeat, so the step number in a failure message leads back
    // to the same calls.
    std::mt19937 rng(2024);
    const DWORD rates[] = {8000, 11025, 22050, 44100, 44101, 48000, 96000};
    std::uniform_int_distribution<int> pick(0, 99);
    CResampler r;
    LONG channels = 2;
    for (int step = 0; step < 400; ++step) {
        const int what = pick(rng);
        if (what < 8) {
            // The remainder less 1 runs from -1 to 3, so a value outside the four qualities is
            // tried too. The results of these settings are not checked, only what later calls
            // write.
            r.SetQuality(pick(rng) % 5 - 1);
        } else if (what < 16) {
            r.SetFilter(pick(rng) % 2, pick(rng) % 5 - 1);
        } else if (what < 26) {
            // Kept outside the loop, because later blocks have to be sized and filled for the
            // channel count last chosen here. Both rates are drawn freely and may be equal.
            channels = 1 + pick(rng) % 2;
            r.SetRates(rates[pick(rng) % 7], rates[pick(rng) % 7], channels);
        } else if (what < 30) {
            r.SetRates(0, 0, 1);
        } else if (what < 36) {
            // Lengths run from 5 to 1094 in steps of 11, odd and even alike.
            r.SetResamplerLength(5 + pick(rng) * 11);
        } else if (what < 44) {
            // Ratios run from 1 / 45, about 0.02, to 100 / 45, about 2.2.
            r.SetResamplerRatio((pick(rng) + 1) / 45.0);
        } else if (what < 48) {
            r.Reset();
        } else {
            const bool floatOut = pick(rng) % 2 == 0;
            const LONG frameBytes = channels * (floatOut ? 4 : 2);
            // Draws of 48 to 55 flush and those from 56 up process a block, so about half of all
            // steps write output.
            const bool flush = what < 56;
            // Multiplying two draws favours short blocks yet still reaches 1 + 99 * 99 / 3 = 3268
            // frames.
            const LONG frames = flush ? r.Latency() : 1 + pick(rng) * pick(rng) / 3;
            const LONG capacity = r.OutputCapacity(frames, frameBytes);
            test::CGuardedBuffer buffer(capacity);
            // Latency() may be 0 for a flush, so at least one frame is made and the input is never
            // empty.
            const std::vector<float> input = Noise(std::max<LONG>(frames, 1), channels, static_cast<unsigned>(step));
            LONG produced = 0;
            const HRESULT hr = flush ? r.Flush(floatOut, channels, buffer.Data(), &produced)
                                     : r.Process(input.data(), frames, buffer.Data(), floatOut, channels, &produced);
            // Some orders of settings leave a state in which the call answers E_UNEXPECTED. That
            // is accepted, but the two bounds below must hold all the same.
            ASSERT_TRUE(hr == S_OK || hr == E_UNEXPECTED) << step;
            EXPECT_LE(produced * frameBytes, capacity) << step;
            ASSERT_TRUE(buffer.GuardIntact()) << "step " << step;
        }
    }
}

TEST(ResamplerStream, ShortStreamLosesNothing)
{
    CResampler r;
    Configure(r, {44100, 48000, 1, false}, 1);
    std::vector<float> input(5, 0.25f);
    LONG flushed = 0;
    const std::vector<float> out = RunStream(r, input, 1, {5}, true, &flushed);
    // 5 * 48000 / 44100 is 5.44, so six outputs start before the input ends. All six come from the
    // flush, because the start-up delay uses up everything the single block could give.
    EXPECT_EQ(out.size(), 6u);
    EXPECT_EQ(flushed, 6);
}

TEST(ResamplerStream, RatioTwoDoublesEveryFrame)
{
    CResampler r;
    ASSERT_EQ(r.SetResamplerRatio(2.0), S_OK);
    ASSERT_EQ(r.Delay(), 15);
    const std::vector<float> input = Noise(100, 2, 1);
    std::vector<float> buffer(2 * 300);
    LONG produced = 0;
    ASSERT_EQ(r.Process(input.data(), 100, buffer.data(), true, 2, &produced), S_OK);
    // 100 frames make 200 outputs, of which the first 15 are dropped as delay. The drop happens
    // once per stream, so the single frame pushed next yields its full 2.
    EXPECT_EQ(produced, 200 - 15);
    ASSERT_EQ(r.Process(input.data(), 1, buffer.data(), true, 2, &produced), S_OK);
    EXPECT_EQ(produced, 2);
}

// A ratio lowered mid-stream shortens the delay, yet the flush still owes
// the frames dropped at the start, so the stream keeps its full length.
TEST(ResamplerStream, RatioLoweredMidStreamKeepsTheLength)
{
    for (const double second : {1.0, 0.5}) {
        CResampler r;
        ASSERT_EQ(r.SetResamplerRatio(2.0), S_OK);
        const std::vector<float> input = Noise(1000, 2, 4);
        // Room for 2100 stereo frames: the first block makes at most 2000, and the rest is spare.
        std::vector<float> buffer(2 * 2100);
        LONG total = 0;
        LONG produced = 0;
        ASSERT_EQ(r.Process(input.data(), 1000, buffer.data(), true, 2, &produced), S_OK);
        total += produced;
        // Changed without a Reset, so the history and the count of dropped frames have to carry
        // over to the new ratio.
        ASSERT_EQ(r.SetResamplerRatio(second), S_OK);
        ASSERT_EQ(r.Process(input.data(), 1000, buffer.data(), true, 2, &produced), S_OK);
        total += produced;
        // This buffer has no guard, so the announced room is checked before the flush writes. 8 is
        // one stereo float frame in bytes.
        ASSERT_LE(r.OutputCapacity(r.Latency(), 8), static_cast<LONG>(buffer.size() * sizeof(float)));
        ASSERT_EQ(r.Flush(true, 2, buffer.data(), &produced), S_OK);
        total += produced;
        // The expected totals are 3000 for a second ratio of 1.0 and 2500 for 0.5, give or take
        // the one frame that rounding at the change may cost.
        EXPECT_NEAR(total, 2000 + 1000 * second, 1.0) << "second ratio " << second;
    }
}

// Reconfiguring leaves nothing of the earlier design behind.
TEST(ResamplerStream, IndependentOfCallHistory)
{
    const std::vector<float> input = Noise(5000, 2, 9);
    CResampler fresh;
    Configure(fresh, {22050, 16000, 0, true}, 2);
    const std::vector<float> expected = RunStream(fresh, input, 2, {4096});

    CResampler used;
    // The first design differs in rates and quality, and its stream is run to the end so that
    // history and filter hold real data. No Reset follows: Configure alone has to clear them.
    Configure(used, {48000, 44100, 3, true}, 2);
    RunStream(used, Noise(3000, 2, 1), 2, {1000});
    // Sets a length by hand between the two designs; the rate pair configured next must replace
    // it.
    ASSERT_EQ(used.SetResamplerLength(99), S_OK);
    Configure(used, {22050, 16000, 0, true}, 2);
    EXPECT_EQ(RunStream(used, input, 2, {4096}), expected);

    // A length set while the pair runs changes nothing of its output.
    CResampler lengthened;
    Configure(lengthened, {22050, 16000, 0, true}, 2);
    ASSERT_EQ(lengthened.SetResamplerLength(31), S_OK);
    EXPECT_EQ(RunStream(lengthened, input, 2, {4096}), expected);
}

// ---------------------------------------------------------------------------
// Quality from sines.

struct SSineFit {
    double dGainDb;      // fitted amplitude against the input's
    double dResidualDb;  // what is left beside the fitted sine, against it
    double dPhase;       // radians
};

// Least-squares fit of a sine of known frequency (cycles per sample) over
// the middle of the output, leaving the ends out.
SSineFit FitSine(const std::vector<float>& y, LONG nChannels, LONG nChannel, double dFreq, double dAmplitude)
{
    const std::size_t frames = y.size() / nChannels;
    // Leaves out an eighth at each end, where the filters run against silence: of 48000 frames,
    // 6000 up to 42000 are fitted.
    const std::size_t from = frames / 8;
    const std::size_t to = frames - frames / 8;
    // Sums for the 2 by 2 normal equations of v = a * cos + b * sin.
    double cc = 0, ss = 0, cs = 0, yc = 0, ys = 0;
    for (std::size_t n = from; n < to; ++n) {
        const double c = std::cos(2 * std::numbers::pi * dFreq * n);
        const double s = std::sin(2 * std::numbers::pi * dFreq * n);
        const double v = y[n * nChannels + nChannel];
        cc += c * c, ss += s * s, cs += c * s, yc += v * c, ys += v * s;
    }
    // Goes to 0 at frequencies 0 and 0.5, where the sine column vanishes, so the tone has to lie
    // strictly between them.
    const double det = cc * ss - cs * cs;
    const double a = (yc * ss - ys * cs) / det;
    const double b = (ys * cc - yc * cs) / det;
    double residual = 0.0;
    for (std::size_t n = from; n < to; ++n) {
        const double e = y[n * nChannels + nChannel] - a * std::cos(2 * std::numbers::pi * dFreq * n) -
                         b * std::sin(2 * std::numbers::pi * dFreq * n);
        residual += e * e;
    }
    const double amplitude = std::hypot(a, b);
    const double residualRms = std::sqrt(residual / static_cast<double>(to - from));
    // An amplitude has to be divided by the root of 2 before it compares with an RMS value. As a *
    // cos + b * sin equals one sine shifted by atan2(a, b), the phase is 0 for a tone that starts
    // as Sine() does.
    return {20 * std::log10(amplitude / dAmplitude), 20 * std::log10(residualRms / (amplitude / std::sqrt(2.0))),
            std::atan2(a, b)};
}

// Every channel carries the same tone with phase 0 at frame 0. The frequency is in cycles per
// input sample, so tests convert it to the output rate before fitting.
std::vector<float> Sine(LONG frames, double dFreq, double dAmplitude, LONG nChannels)
{
    std::vector<float> v(static_cast<std::size_t>(frames) * nChannels);
    for (LONG n = 0; n < frames; ++n)
        for (LONG c = 0; c < nChannels; ++c)
            v[static_cast<std::size_t>(n) * nChannels + c] =
                static_cast<float>(dAmplitude * std::sin(2 * std::numbers::pi * dFreq * n));
    return v;
}

TEST(ResamplerQuality, SineLengthAndAlignment)
{
    CResampler r;
    Configure(r, {44100, 48000, 1, false}, 1);
    LONG flushed = 0;
    const std::vector<float> out = RunStream(r, Sine(44100, 1000.0 / 44100, 0.5, 1), 1, {44100}, true, &flushed);
    EXPECT_EQ(out.size(), 48000u);
    // The flush gives back as many frames as the delay dropped, so Process itself delivered 47986
    // of the 48000.
    EXPECT_EQ(flushed, 14);
    // Output frame n shows input time n / 48000: the fitted phase is the
    // input's to within one output frame.
    const SSineFit fit = FitSine(out, 1, 0, 1000.0 / 48000, 0.5);
    // 1 kHz advances by 0.131 radians per output frame, so dividing by that turns the phase error
    // into frames.
    EXPECT_LT(std::fabs(fit.dPhase) / (2 * std::numbers::pi * 1000.0 / 48000), 1.0);
}

// A filter switched on while a rate pair runs is designed for that pair at
// once: the design left from an earlier, steeper pair must not cut this
// one's band, and this pair's own stop band holds from the first block.
TEST(ResamplerQuality, FilterSwitchedOnLaterServesTheRunningPair)
{
    CResampler r;
    // The earlier pair would cut at 8000 / 48000 * 0.45 = 0.075 cycles per sample by the rule
    // checked below, far under the 10 kHz tone used later, so a design left over would show at
    // once.
    Configure(r, {48000, 8000, 1, true}, 1);
    ASSERT_EQ(r.SetFilter(0, 1), S_OK);
    r.SetRates(44100, 32000, 1);
    ASSERT_EQ(r.SetFilter(1, 1), S_OK);
    // 0.3265 cycles per input sample, which is 14400 Hz at 44100.
    EXPECT_NEAR(r.Filter().Cutoff(), 32000.0 / 44100 * 0.45, 1e-12);
    const std::vector<float> passed = RunStream(r, Sine(44100, 10000.0 / 44100, 0.5, 1), 1, {4096});
    EXPECT_NEAR(FitSine(passed, 1, 0, 10000.0 / 32000, 0.5).dGainDb, 0.0, 0.1);
    r.Reset();
    const std::vector<float> filtered = RunStream(r, Sine(44100, 15500.0 / 44100, 0.5, 1), 1, {4096});
    // 15.5 kHz lies above the 14400 Hz cutoff but below the output's 16 kHz limit, so it does not
    // fold and can be fitted at its own frequency. Being so close to the cutoff, it is only asked
    // to lose 3 dB.
    EXPECT_LT(FitSine(filtered, 1, 0, 15500.0 / 32000, 0.5).dGainDb, -3.0);
}

// The float output carries rounding of about one unit in the last place per
// multiply-add; a sum of T terms cannot be cleaner than this.
double FloatFloorDb(LONG nTaps) { return -20 * std::log10(0x1p-24 * std::sqrt(static_cast<double>(nTaps))); }

// Indexed by quality, as a percentage of half the input rate.
constexpr double kPassbandPercent[4] = {70, 85, 90, 95.3};
// Taken off each rejection bound, which lets the remainder be twice as large in amplitude as the
// theory says.
constexpr double kMarginDb = 6.0;

// Rising rate, exact mode: what is left beside the tone are the images of
// the input spectrum, which the prototype's stop band holds down by A.
TEST(ResamplerQuality, RisingRippleAndImageRejection)
{
    for (LONG q = 0; q < 4; ++q) {
        // The second tone sits at 70 percent for quality 0 and at 80 for the others, so it stays
        // inside each passband.
        for (double percent : {20.0, std::min(80.0, kPassbandPercent[q])}) {
            CResampler r;
            Configure(r, {44100, 48000, q, false}, 2);
            const double freq = percent / 100 * 0.5;
            const std::vector<float> out = RunStream(r, Sine(30000, freq, 0.5, 2), 2, {30000});
            const SSineFit fit = FitSine(out, 2, 1, freq * 44100 / 48000, 0.5);
            // Whichever limit is reached first counts. At 60 dB the stop band decides; at 143 dB
            // rounding does, as 65 taps already put the floor near 126 dB.
            const double rejection = std::min(kAttenuationDb[q], FloatFloorDb(r.Taps())) - kMarginDb;
            // The stop-band level is also the size of the passband error and is allowed twice: at
            // 60 dB this is 1.002, or 0.0174 dB, plus a little for rounding.
            const double ripple = 20 * std::log10(1 + 2 * std::pow(10.0, -kAttenuationDb[q] / 20)) + 1e-4;
            std::printf("q%d rising %4.1f%%: gain %+.6f dB, images %.1f dB (bound -%.1f)\n", q, percent, fit.dGainDb,
                        fit.dResidualDb, rejection);
            EXPECT_LT(std::fabs(fit.dGainDb), ripple) << q << " " << percent;
            EXPECT_LT(fit.dResidualDb, -rejection) << q << " " << percent;
        }
    }
}

// Falling rate with the filter: a tone between the output Nyquist frequency
// and the filter's stop band edge would alias; the 96 dB window holds it.
TEST(ResamplerQuality, FallingAliasRejectionWithFilter)
{
    for (LONG q = 0; q < 4; ++q) {
        CResampler r;
        Configure(r, {48000, 44100, q, true}, 2);
        const CFastFirFilter& filter = r.Filter();
        // Kaiser's length formula solved for the width: the transition band, in cycles per input
        // sample, that this many taps can reach at 96 dB.
        const double transition = (96.0 - 7.95) / (14.36 * (filter.Taps() - 1));
        // The cutoff is the middle of the transition, so the stop band starts half a width above
        // it, but the tone must also lie above half the output rate or it would not fold. The tone
        // then goes midway between that edge and 0.5.
        const double stopEdge = std::max(filter.Cutoff() + transition / 2, 0.5 * 44100 / 48000);
        const double freq = (stopEdge + 0.5) / 2;
        const std::vector<float> out = RunStream(r, Sine(40000, freq, 0.5, 2), 2, {40000});
        double power = 0.0;
        // No fit is needed, as nothing of this tone belongs in the output: all the power left,
        // over both channels, counts as alias.
        for (std::size_t i = out.size() / 8; i < out.size() - out.size() / 8; ++i) power += double(out[i]) * out[i];
        const double rms = std::sqrt(power / static_cast<double>(out.size() - out.size() / 4));
        const double rejection = 20 * std::log10((0.5 / std::sqrt(2.0)) / rms);
        const double bound = std::min(96.0, FloatFloorDb(filter.Taps())) - kMarginDb;
        std::printf("q%d falling, tone %.0f Hz: alias rejection %.1f dB (bound %.1f)\n", q, freq * 48000, rejection,
                    bound);
        EXPECT_GT(rejection, bound) << q;

        // A passband tone comes through at unit gain.
        CResampler pass;
        Configure(pass, {48000, 44100, q, true}, 2);
        const double low = 0.2 * 0.5 * 44100 / 48000;
        // The tone is at a fifth of half the output rate, so its frequency is 0.1 cycles per
        // output sample.
        const SSineFit fit = FitSine(RunStream(pass, Sine(40000, low, 0.5, 2), 2, {40000}), 2, 0, low * 48000 / 44100, 0.5);
        EXPECT_LT(std::fabs(fit.dGainDb), 0.01) << q;
    }
}

// Nearest-phase and ratio modes round each output's position to 1 / (2L) of
// an input sample; that timing error bounds what is left beside the tone.
TEST(ResamplerQuality, NearestPhaseJitterBound)
{
    const SConfig configs[] = {{11025, 48000, 1, false}, {44100, 44101, 0, false}, {0, 0, 1, false, 1.5}};
    for (const SConfig& c : configs) {
        for (double percent : {20.0, 60.0}) {
            CResampler r;
            Configure(r, c, 1);
            const double ratio = c.dRatio > 0 ? c.dRatio : static_cast<double>(c.nOut) / c.nIn;
            // A percentage of half the lower of the two rates. The three configurations all raise
            // the rate, so the factor is 1 and 60 percent means 0.3 cycles per input sample.
            const double freq = percent / 100 * 0.5 * std::min(1.0, ratio);
            const std::vector<float> out = RunStream(r, Sine(30000, freq, 0.5, 1), 1, {30000});
            const SSineFit fit = FitSine(out, 1, 0, freq / ratio, 0.5);
            // A unit sine changes by at most 2 * pi * freq per sample, so a position off by 1 /
            // (2L) costs that slope times the offset. With 256 phases and 0.1 cycles per sample
            // this is 0.00123, or 58 dB.
            const double jitter = -20 * std::log10(2 * std::numbers::pi * freq / (2.0 * r.Phases()));
            const double attenuation = c.dRatio > 0 ? 60.0 : kAttenuationDb[c.nQuality];
            // The stop band still limits the result when there are many phases, so the weaker of
            // the two sets the bound.
            const double bound = std::min(jitter, attenuation) - kMarginDb;
            std::printf("%u->%u ratio %.2f at %.0f%%: residual %.1f dB (bound -%.1f)\n", c.nIn, c.nOut, ratio, percent,
                        fit.dResidualDb, bound);
            EXPECT_LT(fit.dResidualDb, -bound);
        }
    }
}

}  // namespace
}  // namespace mevo

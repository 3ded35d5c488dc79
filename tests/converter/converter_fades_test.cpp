/*
 * Runs constant signals through the converter and checks the gains that declick ramps and fades
 * put on each frame. A constant input makes each output sample a direct reading of its gain. The
 * tests set the formats first, since duration, fades and active declicks are refused without them,
 * then the duration in seconds, from which the end of the piece follows, then the ramps, and call
 * Reset before converting. Most tests convert one block through ConvertAll; the long run feeds
 * uneven blocks to check that frame positions survive block boundaries.
 */
#include "tests/support/converter_fixture.h"

#include "converter/stages/declick_curve.h"
#include "converter/stages/fade_profile.h"

#include <cmath>

using namespace mevo::test;

namespace {

// Converts frames in one block and returns the output as T samples.
template <class T, class In>
std::vector<T> ConvertAll(IMevoAudioConverter4* converter, std::vector<In> input)
{
    // The converter counts in bytes throughout, while the vectors here count samples.
    const LONG nBytes = static_cast<LONG>(input.size() * sizeof(In));
    LONG capacity = 0;
    EXPECT_EQ(converter->InOutBufferSize(nBytes, &capacity), S_OK);
    // The extra element makes up for the division rounding down and keeps the vector from being
    // empty: 10 bytes as floats give 10 / 4 + 1 = 3 elements, 12 bytes.
    std::vector<T> out(static_cast<size_t>(capacity) / sizeof(T) + 1);
    LONG written = 0;
    EXPECT_EQ(converter->Convert(nBytes, Bytes(input), capacity, Bytes(out), &written), S_OK);
    // The capacity is an upper bound; only what was written counts as output.
    out.resize(static_cast<size_t>(written) / sizeof(T));
    return out;
}

TEST(DeclickTest, EightFrameRampOnAConstant)
{
    auto converter = MakeConverter();
    ASSERT_EQ(SetFormats(converter.Get(), Pcm16(1, 8000), Pcm16(1, 8000)), S_OK);
    ASSERT_EQ(converter->SetAudioDuration(0.01), S_OK);  // 80 frames
    ASSERT_EQ(converter->SetDeclickSize(8), S_OK);
    // The first flag turns on the ramp at the start, the second the one at the end, which stays
    // off here.
    ASSERT_EQ(converter->SetDeclicks(1, 0), S_OK);
    ASSERT_EQ(converter->Reset(), S_OK);
    const auto out = ConvertAll<std::int16_t>(converter.Get(), std::vector<std::int16_t>(16, 1000));
    // The ramp includes both end points, gain 0 at frame 0 and gain 1 at frame 7. Values mirrored
    // about its middle add up to 999 (18 + 981, 116 + 883, 348 + 651), since both 16-bit products
    // are truncated.
    const std::vector<std::int16_t> expected = {0,    18,   116,  348,  651,  883,  981,  1000,
                                                1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000};
    EXPECT_EQ(out, expected);
}

// The output side of one LinearFadeTest case; the input is 16-bit mono in both.
struct FadeOutput {
    const char* name;
    WAVEFORMATEX format;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FadeOutput. Failures then show the name instead of the raw bytes of the struct.
void PrintTo(const FadeOutput& c, std::ostream* os) { *os << c.name; }

class LinearFadeTest : public testing::TestWithParam<FadeOutput> {};

// 0.5 s fades at 8000 Hz over a piece of 8000 frames, on 16-bit and on float
// output; the fade-out also silences frames past the announced end.
TEST_P(LinearFadeTest, FadeInAndFadeOutOverHalfTheFrames)
{
    const WAVEFORMATEX out = GetParam().format;
    const bool isFloat = out.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    // Each direction gets a fresh converter, so the fade-in of the first pass cannot act on the
    // second.
    for (bool fadeIn : {true, false}) {
        auto converter = MakeConverter();
        ASSERT_EQ(SetFormats(converter.Get(), Pcm16(1, 8000), out), S_OK);
        ASSERT_EQ(converter->SetAudioDuration(1.0), S_OK);
        ASSERT_EQ(fadeIn ? converter->SetFadeIn(0.5, 0, 0.0) : converter->SetFadeOut(0.5, 0, 0.0), S_OK);
        ASSERT_EQ(converter->Reset(), S_OK);
        // 100 frames more than the 8000 announced, to see what happens past the end.
        const std::vector<std::int16_t> in(8100, 16000);
        std::vector<double> got;
        if (isFloat) {
            // Brings float output to the 16-bit scale, so that one set of expectations serves both
            // formats.
            for (float x : ConvertAll<float>(converter.Get(), in)) got.push_back(x * 32768.0);
        } else {
            for (std::int16_t x : ConvertAll<std::int16_t>(converter.Get(), in)) got.push_back(x);
        }
        ASSERT_EQ(got.size(), 8100u);
        // 16-bit products are truncated: up to one step below.
        const double tolerance = isFloat ? 1e-3 : 1.001;
        for (int k = 0; k < 8100; ++k) {
            double gain = 1.0;
            // Each frame moves the gain by 1/4000, or 4 steps of the 16000 input. Frame 2000 of
            // the fade-in and frame 6000 of the fade-out both stand at 8000.
            if (fadeIn && k < 4000) gain = k / 4000.0;
            if (!fadeIn && k >= 4000) gain = k < 8000 ? 1.0 - (k - 4000) / 4000.0 : 0.0;
            ASSERT_NEAR(got[k], 16000 * gain, tolerance) << (fadeIn ? "in " : "out ") << k;
        }
        // The flat parts are exact, without tolerance. Past the announced end a fade-in leaves the
        // signal at full level, while a fade-out holds it at zero.
        EXPECT_EQ(got[0], fadeIn ? 0.0 : 16000.0);
        EXPECT_EQ(got[8050], fadeIn ? 16000.0 : 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, LinearFadeTest,
                         testing::Values(FadeOutput{"Pcm16", Pcm16(1, 8000)}, FadeOutput{"Float", Float32(1, 8000)}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(FadeSettersTest, RefusalsAndLimits)
{
    auto converter = MakeConverter();
    // Without formats there is no sample rate to turn seconds into frames. Turning both declicks
    // off asks for nothing and succeeds.
    EXPECT_EQ(converter->SetAudioDuration(1.0), E_ACCESSDENIED);
    EXPECT_EQ(converter->SetFadeIn(1.0, 0, 0.0), E_ACCESSDENIED);
    EXPECT_EQ(converter->SetFadeOut_dB(1.0, 0, 0.0), E_ACCESSDENIED);
    EXPECT_EQ(converter->SetDeclicks(1, 0), E_ACCESSDENIED);
    EXPECT_EQ(converter->SetDeclicks(0, 0), S_OK);

    ASSERT_EQ(SetFormats(converter.Get(), Pcm16(1, 8000), Float32(1, 8000)), S_OK);
    EXPECT_EQ(converter->SetAudioDuration(-1.0), E_INVALIDARG);
    // NaN needs its own case, as it passes a plain test for values below zero.
    EXPECT_EQ(converter->SetAudioDuration(std::nan("")), E_INVALIDARG);
    // An unknown type is an error for a fade-out, unlike the fade-in below, which accepts the same
    // number and does nothing.
    EXPECT_EQ(converter->SetFadeOut(1.0, 5, 0.0), E_INVALIDARG);
    EXPECT_EQ(converter->SetFadeOut(1.0, -1, 0.0), E_INVALIDARG);
    ASSERT_EQ(converter->SetAudioDuration(0.25), S_OK);  // 2000 frames
    // An unknown fade-in type and a negative duration give no fade.
    EXPECT_EQ(converter->SetFadeIn(1.0, 5, 0.0), S_OK);
    EXPECT_EQ(converter->SetFadeOut(-1.0, 0, 0.0), S_OK);
    ASSERT_EQ(converter->Reset(), S_OK);
    // 8192 / 32768 = 0.25 exactly, so a single gain other than 1 would show.
    for (float x : ConvertAll<float>(converter.Get(), std::vector<std::int16_t>(2000, 8192))) ASSERT_EQ(x, 0.25f);

    // A fade-in longer than the piece is limited to the piece: halfway through
    // the piece it is halfway along its power curve.
    EXPECT_EQ(converter->SetFadeIn(10.0, 1, 0.0), S_OK);
    ASSERT_EQ(converter->Reset(), S_OK);
    const auto out = ConvertAll<float>(converter.Get(), std::vector<std::int16_t>(2001, 8192));
    EXPECT_EQ(out[0], 0.0f);
    // 0.585786 is 2 minus the square root of 2. Unlimited, the fade would last 80,000 frames and
    // frame 1000 would be only 1/80 of the way in.
    EXPECT_NEAR(out[1000], 0.25 * 0.585786, 1e-3);
    EXPECT_LT(out[1996], 0.25f);
    // Frame 2000 is the first after the limited fade and has the full level again.
    EXPECT_EQ(out[2000], 0.25f);
}

TEST(FadeSettersTest, DurationCutsTheDeclickLength)
{
    auto converter = MakeConverter();
    ASSERT_EQ(SetFormats(converter.Get(), Pcm16(1, 44100), Float32(1, 44100)), S_OK);
    // Two ramps of 30,000 frames would overlap in a piece of 44,100, so each is cut to half the
    // piece, 22,050. The size is set before the duration, so the cut has to come later than
    // SetDeclickSize.
    ASSERT_EQ(converter->SetDeclickSize(30000), S_OK);
    ASSERT_EQ(converter->SetAudioDuration(1.0), S_OK);
    ASSERT_EQ(converter->SetDeclicks(1, 1), S_OK);
    ASSERT_EQ(converter->Reset(), S_OK);
    const auto out = ConvertAll<float>(converter.Get(), std::vector<std::int16_t>(44100, 16384));
    const std::vector<float> curve = mevo::MakeDeclickCurve(22050);
    for (int k = 0; k < 22050; ++k) {
        ASSERT_EQ(out[k], 0.5f * curve[k]) << k;
        // The end ramp is the start ramp mirrored. With k up to 22,049 the two checks meet at
        // frames 22,049 and 22,050 and cover the whole piece.
        ASSERT_EQ(out[44099 - k], 0.5f * curve[k]) << k;
    }
}

TEST(FadeSettersTest, TwentyFourBitOutputIsLeftAlone)
{
    auto converter = MakeConverter();
    ASSERT_EQ(SetFormats(converter.Get(), Pcm16(1, 8000), Pcm24(1, 8000)), S_OK);
    // The piece is 80 frames and each fade 40, so together they would touch every frame if they
    // applied. The setters still succeed.
    ASSERT_EQ(converter->SetAudioDuration(0.01), S_OK);
    ASSERT_EQ(converter->SetDeclickSize(8), S_OK);
    ASSERT_EQ(converter->SetDeclicks(1, 1), S_OK);
    ASSERT_EQ(converter->SetFadeIn(0.005, 0, 0.0), S_OK);
    ASSERT_EQ(converter->SetFadeOut(0.005, 0, 0.0), S_OK);
    ASSERT_EQ(converter->Reset(), S_OK);
    const auto out = ConvertAll<BYTE>(converter.Get(), std::vector<std::int16_t>(80, 0x1234));
    ASSERT_EQ(out.size(), 240u);
    for (size_t i = 0; i < out.size(); i += 3) {
        // 0x1234 moves up into the top 16 of 24 bits, stored low byte first: 00 34 12.
        ASSERT_EQ(out[i], 0);
        ASSERT_EQ(out[i + 1], 0x34);
        ASSERT_EQ(out[i + 2], 0x12);
    }
}

// Minutes of stereo audio in blocks of odd byte counts: every frame gets
// exactly the gains of the frame number it has in the piece.
TEST(FadeLongRunTest, StagesLandOnTheAnnouncedFrames)
{
    constexpr DWORD kRate = 44100;
    constexpr double kSeconds = 150.0;
    constexpr LONG kDeclick = 4410;
    auto converter = MakeConverter();
    ASSERT_EQ(SetFormats(converter.Get(), Pcm16(2, kRate), Float32(2, kRate)), S_OK);
    ASSERT_EQ(converter->SetAudioDuration(kSeconds), S_OK);
    ASSERT_EQ(converter->SetDeclickSize(kDeclick), S_OK);
    ASSERT_EQ(converter->SetDeclicks(1, 1), S_OK);
    ASSERT_EQ(converter->SetFadeIn(3.0, 3, 0.0), S_OK);
    ASSERT_EQ(converter->SetFadeOut(7.5, 1, 0.0), S_OK);
    ASSERT_EQ(converter->Reset(), S_OK);

    const LONGLONG total = static_cast<LONGLONG>(kSeconds * kRate);
    const LONGLONG frames = total + 1000;  // more than announced
    // Room for the longest block, 262,151 bytes, plus the up to 3 bytes by which its start is
    // shifted below.
    std::vector<std::int16_t> block(2 * 70000);
    for (size_t i = 0; i < block.size(); ++i) block[i] = i % 2 ? -12288 : 16384;
    std::vector<float> out(2 * 70001);

    // The expected gains, from the same curves, frame by frame.
    const std::vector<float> declick = mevo::MakeDeclickCurve(kDeclick);
    // Setter type 3 is matched with the S14 curve and type 1 with the power curve. The lengths are
    // 132,300 and 330,750 frames.
    mevo::CFadeProfile fadeIn;
    fadeIn.Configure(3 * kRate, mevo::CFadeProfile::eCurveS14Up);
    mevo::CFadeProfile fadeOut;
    fadeOut.Configure(static_cast<ULONG>(7.5 * kRate), mevo::CFadeProfile::eCurvePowerDown);
    const LONGLONG fadeOutStart = total - static_cast<LONGLONG>(7.5 * kRate);

    // The sizes leave 3, 1, 2, 1, 3 and 0 bytes over a whole frame, so blocks start at different
    // places within a frame. The second block is the single byte that completes the frame begun by
    // the first.
    const LONG sizes[] = {4 * 65537 + 3, 1, 4 * 997 + 2, 4 * 4099 + 1, 4 * 1 + 3, 4 * 30011};
    LONGLONG inBytes = 0;
    LONGLONG frame = 0;
    const LONGLONG totalBytes = frames * 4;
    for (int b = 0; inBytes < totalBytes; ++b) {
        const LONG n = static_cast<LONG>(std::min<LONGLONG>(sizes[b % 6], totalBytes - inBytes));
        // The block's bytes continue the endless L/R pattern from byte inBytes.
        const BYTE* src = reinterpret_cast<const BYTE*>(block.data()) + inBytes % 4;
        LONG written = 0;
        ASSERT_EQ(converter->Convert(n, const_cast<BYTE*>(src), static_cast<LONG>(out.size() * 4), Bytes(out),
                                     &written),
                  S_OK);
        inBytes += n;
        // An output frame is two floats, 8 bytes. The frame number runs on across blocks, as do
        // the positions of the two profiles.
        for (LONG k = 0; k < written / 8; ++k, ++frame) {
            // Declick, fade-in and fade-out gains, multiplied below in this order. Float products
            // are rounded at each step, so another order could break the exact comparison. The
            // fade-in profile advances on every frame, the fade-out profile only from its start.
            float g[3] = {1.0f, fadeIn.NextGain(), 1.0f};
            if (frame < kDeclick) g[0] = declick[frame];
            // The end ramp reads the curve backwards, ending with declick[0] on the last announced
            // frame; later frames are silent.
            if (frame >= total - kDeclick) g[0] = frame < total ? declick[total - 1 - frame] : 0.0f;
            if (frame >= fadeOutStart) g[2] = fadeOut.NextGain();
            for (int c = 0; c < 2; ++c) {
                float expected = c ? -0.375f : 0.5f;
                for (float gain : g) expected *= gain;
                ASSERT_EQ(out[2 * k + c], expected) << "frame " << frame << " channel " << c;
            }
        }
    }
    // All 6,616,000 frames came out, so no bytes were lost or left waiting between blocks.
    EXPECT_EQ(frame, frames);
}

}  // namespace

/*
 * Measures the integrated loudness of generated signals and compares it with known levels and with
 * ffmpeg's reading of the same samples. A meter has to be initialized before it takes frames, then
 * it is fed interleaved floats in blocks of free size and asked for the result. Initializing again
 * starts a new measurement on the same object, which lets one helper run several signals. The
 * remaining checks cover refused arguments, calls out of order and silence.
 */
#include "components/loudness_meter.h"

#include "test_files.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

ComPtr<ILoudnessMeter> NewMeter()
{
    ComPtr<ILoudnessMeter> meter;
    // EXPECT and not ASSERT, because an ASSERT can only return from a function without a result.
    // On failure the returned pointer is null.
    EXPECT_EQ(mevo::CreateComObject<CLoudnessMeter>(nullptr, IID_ILoudnessMeter, reinterpret_cast<void**>(&meter)),
              S_OK);
    return meter;
}

// Interleaved stereo: a sine of peak level levelDbfs on both channels.
std::vector<float> StereoSine(double hz, double levelDbfs, double seconds, int rate)
{
    std::size_t frames = std::size_t(seconds * rate);
    std::vector<float> out(2 * frames);
    // Decibels to a linear peak: -23 gives 10^(-1.15), about 0.071, and -33 about 0.022.
    double amplitude = std::pow(10.0, levelDbfs / 20);
    for (std::size_t i = 0; i < frames; ++i)
        out[2 * i] = out[2 * i + 1] = float(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate));
    return out;
}

double Measure(ILoudnessMeter* meter, const std::vector<float>& frames, LONG channels, LONG rate)
{
    EXPECT_EQ(meter->Initialize(channels, rate, 1, 0.0, -1.0), S_OK);
    // Fed in uneven blocks, as a converter hands them over.
    for (std::size_t at = 0; at < frames.size() / channels;) {
        // Counts are in frames, not samples. 20 s at 48000 Hz are 960000 frames, fed as 234 blocks
        // of 4099 and a last one of 834.
        LONG n = LONG(std::min<std::size_t>(4099, frames.size() / channels - at));
        EXPECT_EQ(meter->AddFrames(frames.data() + at * channels, n), S_OK);
        at += std::size_t(n);
    }
    // When the meter finds no loudness this value is returned unchanged, and -23 is also an
    // expected reading, so the check for S_OK below is what exposes that case.
    double loudness = -23.0;
    EXPECT_EQ(meter->GetLoudness(&loudness), S_OK);
    return loudness;
}

struct Tech3341Case {
    double levelDbfs;
    int rate;
    double expectedLufs;
};

class Tech3341 : public testing::TestWithParam<Tech3341Case> {};

// EBU Tech 3341 cases 1 and 2: a 1 kHz stereo sine at -23 and -33 dBFS
// reads -23.0 and -33.0 LUFS, at both broadcast rates.
TEST_P(Tech3341, StereoSineReadsItsLevel)
{
    // The reading equals the peak level because a sine's mean square lies 3 dB below its peak and
    // the sum over two equal channels adds 3 dB back.
    const Tech3341Case& c = GetParam();
    ComPtr<ILoudnessMeter> meter = NewMeter();
    EXPECT_NEAR(Measure(meter.Get(), StereoSine(1000, c.levelDbfs, 20, c.rate), 2, c.rate), c.expectedLufs, 0.1);
}

INSTANTIATE_TEST_SUITE_P(LoudnessMeter, Tech3341,
                         testing::Values(Tech3341Case{-23, 48000, -23.0}, Tech3341Case{-33, 48000, -33.0},
                                         Tech3341Case{-23, 44100, -23.0}, Tech3341Case{-33, 44100, -33.0}));

TEST(LoudnessMeter, ContractOfItsOperations)
{
    ComPtr<ILoudnessMeter> meter = NewMeter();
    double loudness = -23.0;
    float frame[2] = {};
    // Before the first Initialize, both feeding and reading are denied.
    EXPECT_EQ(meter->AddFrames(frame, 1), E_ACCESSDENIED);
    EXPECT_EQ(meter->GetLoudness(&loudness), E_ACCESSDENIED);
    // One argument is wrong in each of these three calls: the channel count, the rate, then the
    // third argument, which may not be 0.
    EXPECT_EQ(meter->Initialize(3, 48000, 1, 0.0, -1.0), E_INVALIDARG);
    EXPECT_EQ(meter->Initialize(2, 8, 1, 0.0, -1.0), E_INVALIDARG);
    EXPECT_EQ(meter->Initialize(2, 48000, 0, 0.0, -1.0), E_INVALIDARG);
    EXPECT_EQ(meter->Reserved1(), E_NOTIMPL);

    // Silence never passes the absolute gate: no loudness, the caller's value stays.
    ASSERT_EQ(meter->Initialize(1, 48000, 1, 0.0, -1.0), S_OK);
    std::vector<float> silence(48000 * 2);
    EXPECT_EQ(meter->AddFrames(silence.data(), LONG(silence.size())), S_OK);
    EXPECT_EQ(meter->GetLoudness(&loudness), S_FALSE);
    EXPECT_EQ(loudness, -23.0);
    // A null pointer is accepted as long as no frames are announced; with a count of 1 it is an
    // error.
    EXPECT_EQ(meter->AddFrames(nullptr, 0), S_OK);
    EXPECT_EQ(meter->AddFrames(nullptr, 1), E_POINTER);
    EXPECT_EQ(meter->AddFrames(frame, -1), E_INVALIDARG);
    EXPECT_EQ(meter->GetLoudness(nullptr), E_POINTER);
}

// A positive maximum duration measures only the start; Initialize starts over.
TEST(LoudnessMeter, MaximumDurationAndRestart)
{
    ComPtr<ILoudnessMeter> meter = NewMeter();
    std::vector<float> loud = StereoSine(1000, -23, 10, 48000);
    std::vector<float> quiet = StereoSine(1000, -33, 10, 48000);
    // The loud part fills the 10 s limit exactly. The quiet frames after it are still accepted
    // with S_OK but must not count: with both halves in, the mean would read about -25.6.
    ASSERT_EQ(meter->Initialize(2, 48000, 1, 0.0, 10.0), S_OK);
    ASSERT_EQ(meter->AddFrames(loud.data(), LONG(loud.size() / 2)), S_OK);
    ASSERT_EQ(meter->AddFrames(quiet.data(), LONG(quiet.size() / 2)), S_OK);
    double loudness = 0;
    ASSERT_EQ(meter->GetLoudness(&loudness), S_OK);
    EXPECT_NEAR(loudness, -23.0, 0.1);
    // Measure initializes the same meter again with -1.0 as the limit, so a reading of -33 shows
    // that neither the loud part nor the old limit stayed behind.
    EXPECT_NEAR(Measure(meter.Get(), quiet, 2, 48000), -33.0, 0.1);
}

// The integrated loudness that ffmpeg's ebur128 filter reports for a file
// whose programme varies in level, with silence and one-sided passages, so
// that both gates act.
TEST(LoudnessMeter, AgreesWithFfmpegOnAFile)
{
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    constexpr int kRate = 44100;
    // The fixed seed gives the same noise on each run.
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<float> frames;
    auto append = [&](double seconds, auto sample) {
        // The time passed to sample starts at 0 for each passage.
        for (int i = 0; i < int(seconds * kRate); ++i) {
            auto [l, r] = sample(double(i) / kRate);
            frames.push_back(l);
            frames.push_back(r);
        }
    };
    append(6, [&](double) { return std::pair{noise(random), noise(random)}; });
    append(4, [](double t) { return std::pair{0.3f * float(std::sin(2 * std::numbers::pi * 440 * t)), 0.0f}; });
    append(3, [](double) { return std::pair{0.0f, 0.0f}; });
    append(5, [&](double t) {
        // Peaks at 0.02 against 0.3 for the tone above, about 23 dB lower.
        float s = 0.02f * float(std::sin(2 * std::numbers::pi * 3000 * t));
        return std::pair{s + noise(random) * 0.1f, s};
    });

    mevo::test::CTempDir dir;
    std::string path = dir.File("programme.wav");
    // The floats are stored bit for bit, so ffmpeg and the meter get the same samples without a
    // conversion to 16 bits in between.
    std::vector<BYTE> bytes(frames.size() * sizeof(float));
    std::memcpy(bytes.data(), frames.data(), bytes.size());
    mevo::test::WriteSndfile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, kRate, bytes);

    // ffmpeg logs the filter's report to stderr, hence the redirect into the pipe; the null format
    // discards the audio.
    std::string command = "ffmpeg -hide_banner -nostats -i '" + path + "' -af ebur128 -f null - 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    pclose(pipe);
    // The filter may also log running values with the same label, so the last match is taken, the
    // one in the closing summary. stod then skips the blanks and stops at the unit.
    std::size_t at = output.rfind("I:");
    ASSERT_NE(at, std::string::npos) << output;
    double ffmpegLufs = std::stod(output.substr(at + 2));

    ComPtr<ILoudnessMeter> meter = NewMeter();
    // ffmpeg prints one decimal, so up to 0.05 of the tolerance goes to its rounding.
    EXPECT_NEAR(Measure(meter.Get(), frames, 2, kRate), ffmpegLufs, 0.1);
}

}  // namespace

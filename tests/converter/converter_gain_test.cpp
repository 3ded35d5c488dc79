// The gain setters: the matrix each writes for each channel pair, seen in the
// output samples; decibels, the refusals, and what the matrix does to samples.
#include "tests/support/converter_fixture.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>

namespace mevo::test {
namespace {

// {LL, RR, LR, RL}: output from input, left (or mono) and right.
struct Matrix {
    float fLL, fRR, fLR, fRL;
};
using Setter = std::function<HRESULT(IMevoAudioConverter4*)>;

struct MatrixCase {
    const char* name;
    Setter set;
    Matrix expected[4];  // 1->1, 1->2, 2->1, 2->2
};

Setter Volume(double g)
{
    return [g](IMevoAudioConverter4* c) { return c->SetVolume(g); };
}
Setter VolumeLR(double l, double r)
{
    return [l, r](IMevoAudioConverter4* c) { return c->SetVolumeLR(l, r); };
}
Setter VolumeLRMix(double ll, double lr, double rl, double rr)
{
    return [=](IMevoAudioConverter4* c) { return c->SetVolumeLRMix(ll, lr, rl, rr); };
}
Setter VolumeMix(double g, LONG mode)
{
    return [=](IMevoAudioConverter4* c) { return c->SetVolumeMix(g, mode); };
}

const MatrixCase kMatrixCases[] = {
    {"Volume", Volume(0.8), {{0.8f, 0, 0, 0}, {0.8f, 0, 0, 0.8f}, {0.4f, 0, 0.4f, 0}, {0.8f, 0.8f, 0, 0}}},
    {"VolumeLR", VolumeLR(0.8, 0.6), {{0.8f, 0, 0, 0}, {0.8f, 0, 0, 0.6f}, {0.4f, 0, 0.3f, 0}, {0.8f, 0.6f, 0, 0}}},
    {"VolumeLRMix",
     VolumeLRMix(0.8, 0.6, 0.4, 0.2),
     {{0.8f, 0, 0, 0}, {0.8f, 0, 0, 0.4f}, {0.4f, 0, 0.3f, 0}, {0.8f, 0.2f, 0.6f, 0.4f}}},
    {"MixNormal", VolumeMix(0.8, eChNormal), {{0.8f, 0, 0, 0}, {0.8f, 0, 0, 0.8f}, {0.4f, 0, 0.4f, 0}, {0.8f, 0.8f, 0, 0}}},
    {"MixOutLL", VolumeMix(0.8, eChOutLL), {{0.8f, 0, 0, 0}, {0.8f, 0, 0, 0.8f}, {0.8f, 0, 0, 0}, {0.8f, 0, 0, 0.8f}}},
    {"MixOutRR", VolumeMix(0.8, eChOutRR), {{0.8f, 0, 0, 0}, {0.8f, 0, 0, 0.8f}, {0, 0, 0.8f, 0}, {0, 0.8f, 0.8f, 0}}},
    {"MixOutMix",
     VolumeMix(0.8, eChOutMix),
     {{0.8f, 0, 0, 0}, {0.8f, 0, 0, 0.8f}, {0.4f, 0, 0.4f, 0}, {0.4f, 0.4f, 0.4f, 0.4f}}},
    {"Volume_dB", [](IMevoAudioConverter4* c) { return c->SetVolume_dB(-20.0); },
     {{0.1f, 0, 0, 0}, {0.1f, 0, 0, 0.1f}, {0.05f, 0, 0.05f, 0}, {0.1f, 0.1f, 0, 0}}},
    {"VolumeLRMix_dB", [](IMevoAudioConverter4* c) { return c->SetVolumeLRMix_dB(0.0, -20.0, -1000.0, 20.0); },
     {{1, 0, 0, 0}, {1, 0, 0, 0}, {0.5f, 0, 0.05f, 0}, {1, 10, 0.1f, 0}}},
};

// The matrix the samples go through, read from the float output (which is
// never limited) of one probe frame per input channel: that channel at full
// scale, the other silent. A mono output has no right column.
Matrix Measured(const Converter& c, int nIn, int nOut)
{
    std::vector<float> probe = nIn == 1 ? std::vector<float>{1.0f} : std::vector<float>{1.0f, 0.0f, 0.0f, 1.0f};
    std::vector<BYTE> in(probe.size() * sizeof(float));
    std::memcpy(in.data(), probe.data(), in.size());
    const std::vector<BYTE> out = c.ConvertAll(in);
    std::vector<float> y(out.size() / sizeof(float));
    std::memcpy(y.data(), out.data(), y.size() * sizeof(float));
    EXPECT_EQ(static_cast<size_t>(nIn * nOut), y.size());
    if (y.size() != static_cast<size_t>(nIn * nOut)) return {};
    Matrix m{y[0], 0, 0, 0};
    if (nOut == 2) m.fRL = y[1];
    if (nIn == 2) {
        m.fLR = y[nOut];
        if (nOut == 2) m.fRR = y[3];
    }
    return m;
}

HRESULT SetFloatFormats(const Converter& c, int nIn, int nOut)
{
    return c.SetFormats(Float32(nIn), Float32(nOut));
}

class GainMatrix : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(GainMatrix, EachChannelPair)
{
    const auto& tc = GetParam();
    int pair = 0;
    for (int nIn = 1; nIn <= 2; ++nIn) {
        for (int nOut = 1; nOut <= 2; ++nOut, ++pair) {
            SCOPED_TRACE(std::to_string(nIn) + " -> " + std::to_string(nOut));
            Converter c;
            ASSERT_EQ(S_OK, SetFloatFormats(c, nIn, nOut));
            ASSERT_EQ(S_OK, tc.set(c.itf.Get()));
            // Elements of the matrix that no output sample can show are left out.
            Matrix e = tc.expected[pair];
            if (nOut == 1) e.fRR = e.fRL = 0;
            if (nIn == 1) e.fRR = e.fLR = 0;
            const Matrix g = Measured(c, nIn, nOut);
            EXPECT_FLOAT_EQ(e.fLL, g.fLL);
            EXPECT_FLOAT_EQ(e.fRR, g.fRR);
            EXPECT_FLOAT_EQ(e.fLR, g.fLR);
            EXPECT_FLOAT_EQ(e.fRL, g.fRL);
            // New formats restore unit volume.
            ASSERT_EQ(S_OK, SetFloatFormats(c, nIn, nOut));
            const float unit = nIn == 2 && nOut == 1 ? 0.5f : 1.0f;
            EXPECT_FLOAT_EQ(unit, Measured(c, nIn, nOut).fLL);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Setters, GainMatrix, ::testing::ValuesIn(kMatrixCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(GainSetters, RefusalsChangeNothing)
{
    Converter c;
    EXPECT_EQ(E_ACCESSDENIED, c->SetVolume(1.0));
    EXPECT_EQ(E_ACCESSDENIED, c->SetVolumeLR(1.0, 1.0));
    EXPECT_EQ(E_ACCESSDENIED, c->SetVolumeLRMix(1.0, 0.0, 0.0, 1.0));
    EXPECT_EQ(E_ACCESSDENIED, c->SetVolumeMix(1.0, eChNormal));
    EXPECT_EQ(E_ACCESSDENIED, c->SetVolumeMix(1.0, 7));  // formats are checked first
    EXPECT_EQ(S_OK, c->SetVolume_dB(0.0));
    EXPECT_EQ(E_ACCESSDENIED, c->SetVolumeLR_dB(0.0, 0.0));

    ASSERT_EQ(S_OK, SetFloatFormats(c, 2, 2));
    ASSERT_EQ(S_OK, c->SetVolume(0.25));
    for (LONG mode : {-1, 4}) {
        EXPECT_EQ(E_INVALIDARG, c->SetVolumeMix(1.0, mode));
        EXPECT_EQ(E_INVALIDARG, c->SetVolumeMix_dB(0.0, mode));
        const Matrix g = Measured(c, 2, 2);
        EXPECT_EQ(0.25f, g.fLL);
        EXPECT_EQ(0.25f, g.fRR);
        EXPECT_EQ(0.0f, g.fLR);
    }
}

TEST(GainDecibels, Rule)
{
    Converter c;
    ASSERT_EQ(S_OK, c.SetFormats(Format(WAVE_FORMAT_PCM, 1, 16), Format(WAVE_FORMAT_PCM, 1, 16)));
    EXPECT_EQ(S_OK, c->SetVolume_dB(-6.0));
    EXPECT_EQ((std::vector<BYTE>{0xF5, 0x01}), c.ConvertAll({0xE8, 0x03}));  // 1000 -> 501

    ASSERT_EQ(S_OK, SetFloatFormats(c, 1, 1));
    const struct {
        double dB;
        float gain;
    } kCases[] = {{-6.0, static_cast<float>(std::pow(10.0, -0.3))}, {-1000.0, 0.0f}, {-999.0, 0.0f}, {20.0, 10.0f}};
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.dB);
        EXPECT_EQ(S_OK, c->SetVolume_dB(k.dB));
        EXPECT_FLOAT_EQ(k.gain, Measured(c, 1, 1).fLL);
    }
}

struct SampleCase {
    const char* name;
    int nIn, nOut;
    Setter set;
    std::vector<int> in, expected;  // 16-bit samples
};

std::vector<BYTE> Pcm16(const std::vector<int>& samples)
{
    std::vector<BYTE> b;
    for (int v : samples) {
        b.push_back(static_cast<BYTE>(v & 0xFF));
        b.push_back(static_cast<BYTE>((v >> 8) & 0xFF));
    }
    return b;
}

// The matrix on samples, 16-bit to 16-bit; the tolerance of one thousandth
// turns near-unit gains into the byte copy.
TEST(GainSamples, MatrixOnSamples)
{
    const SampleCase cases[] = {
        {"down-mix at double gain saturates", 2, 1, Volume(2.0), {20000, 20000}, {32767}},
        {"swap", 2, 2, VolumeLRMix(0, 1, 1, 0), {1000, -2000}, {-2000, 1000}},
        {"both from the right", 2, 2, VolumeMix(1.0, eChOutRR), {1000, -2000}, {-2000, -2000}},
        {"average", 2, 2, VolumeMix(1.0, eChOutMix), {1001, -2000}, {-499, -499}},
        {"negative gain inverts", 1, 1, Volume(-1.0), {1000, -32768}, {-1000, 32767}},
        {"near unit is unit", 2, 2, Volume(1.0009), {32767, -32768}, {32767, -32768}},
        {"beyond the tolerance scales", 2, 2, Volume(1.00390625), {10000, -10000}, {10039, -10039}},
        {"near-equal gains take the left one", 1, 2, VolumeLR(0.5, 0.5009), {10000}, {5000, 5000}},
        {"unequal gains", 1, 2, VolumeLR(0.5, 0.25), {10000}, {5000, 2500}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Converter c;
        ASSERT_EQ(S_OK, c.SetFormats(Format(WAVE_FORMAT_PCM, tc.nIn, 16), Format(WAVE_FORMAT_PCM, tc.nOut, 16)));
        ASSERT_EQ(S_OK, tc.set(c.itf.Get()));
        EXPECT_EQ(Pcm16(tc.expected), c.ConvertAll(Pcm16(tc.in)));
    }
}

// Mono to stereo float output, left at unit gain and right at half.
TEST(GainSamples, MonoToStereoFloat)
{
    Converter c;
    ASSERT_EQ(S_OK, c.SetFormats(Format(WAVE_FORMAT_PCM, 1, 16), Format(WAVE_FORMAT_IEEE_FLOAT, 2, 32)));
    ASSERT_EQ(S_OK, c->SetVolumeLR(1.0, 0.5));
    const auto out = c.ConvertAll(Pcm16({16384}));
    ASSERT_EQ(8u, out.size());
    float y[2];
    std::memcpy(y, out.data(), 8);
    EXPECT_EQ(0.5f, y[0]);
    EXPECT_EQ(0.25f, y[1]);
}

// An offset of 0.01 full scale removes 327.68 before the gain; the result
// is truncated toward zero.
TEST(GainSamples, DcOffset)
{
    Converter c;
    ASSERT_EQ(S_OK, c.SetFormats(Format(WAVE_FORMAT_PCM, 2, 16), Format(WAVE_FORMAT_PCM, 2, 16)));
    ASSERT_EQ(S_OK, c->SetDC(0.01, -0.01));
    EXPECT_EQ(Pcm16({672, -672, -327, 327}), c.ConvertAll(Pcm16({1000, -1000, 0, 0})));
    // An offset within the tolerance of zero is not subtracted.
    ASSERT_EQ(S_OK, c->SetDC(0.0009, 0.0));
    EXPECT_EQ(Pcm16({1000, -1000}), c.ConvertAll(Pcm16({1000, -1000})));
}


// Down-mixing samples of at most 16 bits at equal gains: the result is the
// double-precision sum of the two products rounded once, for any gain.
TEST(GainSamples, DownMixRoundsOnce)
{
    std::mt19937 random(5);
    std::vector<int> samples(2000);
    for (auto& v : samples) v = static_cast<int>(random() % 65536) - 32768;
    for (double gain : {0.7371, 1.3, 3.1e-5, 2.9}) {
        SCOPED_TRACE(gain);
        Converter c;
        ASSERT_EQ(S_OK, c.SetFormats(Format(WAVE_FORMAT_PCM, 2, 16), Format(WAVE_FORMAT_IEEE_FLOAT, 1, 32)));
        ASSERT_EQ(S_OK, c->SetVolume(gain));
        const double g = static_cast<float>(gain / 2);
        const auto out = c.ConvertAll(Pcm16(samples));
        ASSERT_EQ(samples.size() * 2, out.size());
        for (size_t i = 0; i < samples.size() / 2; ++i) {
            const auto y = static_cast<float>(samples[2 * i] * g + samples[2 * i + 1] * g);
            float actual;
            std::memcpy(&actual, &out[4 * i], 4);
            ASSERT_EQ(y / 32768.0f, actual) << "frame " << i;
        }
    }
}

}  // namespace
}  // namespace mevo::test

// Resampling through the converter object: the room it asks for, the total
// length of Convert and Stop, independence of block splitting and of what
// was configured before, and the refusals around ratio mode.
#include <mevoaudec/com_ptr.h>
#include <mevoaudec/wave_format.h>

#include "converter/audio_converter.h"
#include "tests/support/converter_fixture.h"
#include "tests/support/guarded_buffer.h"
#include "tests/support/wave_formats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace mevo {
namespace {

using test::Float32;
using test::Format;
using test::MakeConverter;
using test::Pcm16;

struct SSetup {
    WAVEFORMATEX in;
    WAVEFORMATEX out;
    LONG nQuality = 1;
    LONG bFilter = 1;
    LONG nFilterQuality = -1;  // -1: the resampling quality
};

ComPtr<IMevoAudioConverter4> Make(const SSetup& s)
{
    ComPtr<IMevoAudioConverter4> c;
    EXPECT_EQ(CreateComObject<CMevoAudioConverter>(nullptr, IID_IMevoAudioConverter4, reinterpret_cast<void**>(&c)),
              S_OK);
    // Filter and quality settings take effect when the formats are set.
    EXPECT_EQ(c->SetQuality(s.nQuality), S_OK);
    EXPECT_EQ(c->SetFilter(s.bFilter, s.nFilterQuality < 0 ? s.nQuality : s.nFilterQuality), S_OK);
    WAVEFORMATEX in = s.in;
    WAVEFORMATEX out = s.out;
    EXPECT_EQ(c->SetFormats(18, reinterpret_cast<BYTE*>(&in), 18, reinterpret_cast<BYTE*>(&out)), S_OK);
    EXPECT_EQ(c->Reset(), S_OK);
    return c;
}

// Converts in blocks of nBlock bytes (cycled through the list), then stops,
// each call into exactly the room the converter asked for, with a guard
// behind it that must stay untouched.
std::vector<BYTE> ConvertStream(IMevoAudioConverter4* c, const std::vector<BYTE>& in, const std::vector<LONG>& blocks,
                                LONG* pnStopBytes = nullptr)
{
    std::vector<BYTE> out;
    test::CGuardedBuffer buffer;
    auto take = [&](LONG capacity, LONG produced) {
        EXPECT_LE(produced, capacity);
        ASSERT_TRUE(buffer.GuardIntact()) << "written past the capacity";
        out.insert(out.end(), buffer.Data(), buffer.Data() + produced);
    };
    std::size_t at = 0;
    for (std::size_t b = 0; at < in.size(); ++b) {
        const LONG n = static_cast<LONG>(std::min<std::size_t>(blocks[b % blocks.size()], in.size() - at));
        LONG capacity = 0;
        EXPECT_EQ(c->InOutBufferSize(n, &capacity), S_OK);
        buffer.Reset(capacity);
        LONG produced = -1;
        EXPECT_EQ(c->Convert(n, const_cast<BYTE*>(&in[at]), capacity, buffer.Data(), &produced), S_OK);
        take(capacity, produced);
        at += static_cast<std::size_t>(n);
    }
    LONG capacity = -1;
    BYTE dummy = 0;
    EXPECT_EQ(c->Stop(0, &dummy, &capacity), S_OK);
    buffer.Reset(capacity);
    LONG produced = -1;
    EXPECT_EQ(c->Stop(capacity, buffer.Data(), &produced), S_OK);
    take(capacity, produced);
    if (pnStopBytes) *pnStopBytes = produced;
    return out;
}

std::vector<BYTE> NoisePcm16(LONG frames, LONG channels, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> dist(-20000, 20000);
    std::vector<BYTE> bytes(static_cast<std::size_t>(frames) * channels * 2);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const auto v = static_cast<std::int16_t>(dist(rng));
        std::memcpy(&bytes[i], &v, 2);
    }
    return bytes;
}

// The level of float output over its middle half, in dB against a sine of
// amplitude 0.5.
double MiddleLevelDb(const std::vector<BYTE>& out)
{
    const std::size_t samples = out.size() / 4;
    double power = 0.0;
    for (std::size_t i = samples / 4; i < samples - samples / 4; ++i) {
        float v;
        std::memcpy(&v, &out[4 * i], 4);
        power += double(v) * v;
    }
    return 10 * std::log10(power / static_cast<double>(samples - 2 * (samples / 4)) / 0.125);
}

TEST(ConverterResampling, BufferSizeWithTheDefaultFilter)
{
    // A fresh converter has the filter on with the default 127 taps.
    ComPtr<IMevoAudioConverter4> c;
    ASSERT_EQ(CreateComObject<CMevoAudioConverter>(nullptr, IID_IMevoAudioConverter4, reinterpret_cast<void**>(&c)),
              S_OK);
    WAVEFORMATEX in = Pcm16(1, 44100);
    WAVEFORMATEX out = Pcm16(1, 48000);
    ASSERT_EQ(c->SetFormats(18, reinterpret_cast<BYTE*>(&in), 18, reinterpret_cast<BYTE*>(&out)), S_OK);
    LONG size = 0;
    EXPECT_EQ(c->InOutBufferSize(4410, &size), S_OK);
    EXPECT_EQ(size, 7184);
}

TEST(ConverterResampling, SineKeepsItsLengthAndPlace)
{
    const auto c = Make({Pcm16(1, 44100), Pcm16(1, 48000), 1, 0});
    std::vector<BYTE> in(44100 * 2);
    for (LONG n = 0; n < 44100; ++n) {
        const auto v = static_cast<std::int16_t>(16000 * std::sin(2 * std::numbers::pi * 1000 * n / 44100));
        std::memcpy(&in[2 * static_cast<std::size_t>(n)], &v, 2);
    }
    LONG stopBytes = 0;
    const std::vector<BYTE> out = ConvertStream(c.Get(), in, {static_cast<LONG>(in.size())}, &stopBytes);
    EXPECT_EQ(out.size(), 48000u * 2);
    EXPECT_EQ(stopBytes, 14 * 2);
    // The output crosses zero upwards where the ideal 1 kHz sine at 48 kHz
    // does, to within one frame.
    std::int16_t prev = 0;
    for (std::size_t n = 24000; n < 24200; ++n) {
        std::int16_t v;
        std::memcpy(&v, &out[2 * n], 2);
        if (prev < 0 && v >= 0) {
            const double ideal = std::round(n / 48.0) * 48.0;
            EXPECT_LE(std::fabs(static_cast<double>(n) - ideal), 1.0) << n;
        }
        prev = v;
    }
}

// Convert and Stop together yield ceil(N x out / in) frames in exact mode
// and within one frame of N x out / in otherwise, for short and long
// streams, with odd block sizes, never writing past the room announced.
TEST(ConverterResampling, TotalLengthOfConvertAndStop)
{
    const DWORD pairs[][2] = {{44100, 48000}, {48000, 44100}, {48000, 32000}, {11025, 48000}, {44101, 44100}};
    for (const auto& p : pairs) {
        for (LONG q : {0, 3}) {
            for (LONG filter : {0, 1}) {
                for (LONG frames : {5, 9000}) {
                    const auto c = Make({Pcm16(2, p[0]), Pcm16(2, p[1]), q, filter});
                    const std::vector<BYTE> out = ConvertStream(c.Get(), NoisePcm16(frames, 2, 4), {4099, 1, 2050});
                    const double ideal = static_cast<double>(frames) * p[1] / p[0];
                    const double got = static_cast<double>(out.size()) / 4;
                    const bool exact = (p[1] / std::gcd(p[0], p[1])) <= (q == 0 ? 250u : 2000u);
                    if (exact)
                        EXPECT_EQ(got, std::ceil(ideal)) << p[0] << "->" << p[1] << " q" << q << " f" << filter << " n" << frames;
                    else
                        EXPECT_LE(std::fabs(got - ideal), 1.0) << p[0] << "->" << p[1] << " q" << q << " f" << filter << " n" << frames;
                }
            }
        }
    }
}

TEST(ConverterResampling, OutputIndependentOfBlocksAndHistory)
{
    // Filter quality 1: a fresh object takes SetFilter(1, 2) for its initial
    // state and keeps the default 127 taps, a used one would design 255.
    const SSetup setup{Pcm16(2, 48000), Pcm16(2, 44100), 2, 1, 1};
    const std::vector<BYTE> in = NoisePcm16(7000, 2, 8);
    const auto whole = Make(setup);
    const std::vector<BYTE> expected = ConvertStream(whole.Get(), in, {static_cast<LONG>(in.size())});
    const auto bytes = Make(setup);
    EXPECT_EQ(ConvertStream(bytes.Get(), in, {3, 1, 4097}), expected);

    // A converter that ran other rates, qualities and a ratio first.
    const auto used = Make({Pcm16(1, 8000), Pcm16(1, 44100), 3, 0});
    ConvertStream(used.Get(), NoisePcm16(3000, 1, 2), {1000});
    ASSERT_EQ(used->SetResamplerRatio(1.5), S_OK);
    ConvertStream(used.Get(), NoisePcm16(3000, 1, 2), {1000});
    ASSERT_EQ(used->SetQuality(setup.nQuality), S_OK);
    ASSERT_EQ(used->SetFilter(setup.bFilter, setup.nFilterQuality), S_OK);
    WAVEFORMATEX fin = setup.in;
    WAVEFORMATEX fout = setup.out;
    ASSERT_EQ(used->SetFormats(18, reinterpret_cast<BYTE*>(&fin), 18, reinterpret_cast<BYTE*>(&fout)), S_OK);
    EXPECT_EQ(ConvertStream(used.Get(), in, {4096}), expected);

    // Reset starts the same stream again.
    ASSERT_EQ(used->Reset(), S_OK);
    EXPECT_EQ(ConvertStream(used.Get(), in, {4096}), expected);
}

// Float in and out at a falling rate with the filter: a tone above the
// output Nyquist frequency stays out, one in the passband comes through.
TEST(ConverterResampling, FloatPathQuality)
{
    for (const auto& [freq, wantPass] : {std::pair{23025.0, false}, std::pair{4410.0, true}}) {
        const auto c = Make({Float32(2, 48000), Float32(2, 44100), 2, 1});
        const LONG frames = 30000;
        std::vector<BYTE> in(static_cast<std::size_t>(frames) * 8);
        for (LONG n = 0; n < frames; ++n) {
            const auto v = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * freq * n / 48000));
            std::memcpy(&in[8 * static_cast<std::size_t>(n)], &v, 4);
            std::memcpy(&in[8 * static_cast<std::size_t>(n) + 4], &v, 4);
        }
        const double level = MiddleLevelDb(ConvertStream(c.Get(), in, {8192}));
        // The 96 dB window of the filter, less a margin; unit gain to 0.01 dB.
        if (wantPass)
            EXPECT_NEAR(level, 0.0, 0.01);
        else
            EXPECT_LT(level, -90.0);
    }
}

// The filter and its quality act in whatever order they come: set after
// the formats, each gives the output of the same setting made before them,
// at a falling rate (filter in front) and a rising one (filter behind the
// nearest-phase interpolator).
TEST(ConverterResampling, FilterSettingActsInEitherOrder)
{
    struct SFilterSetting {
        LONG bOn;
        LONG nQuality;
    };
    const SFilterSetting settings[] = {{0, 1}, {1, 0}, {1, 1}, {1, 2}, {1, 3}};
    const std::pair<DWORD, DWORD> pairs[] = {{48000, 22050}, {11025, 48000}};
    for (const auto& [rateIn, rateOut] : pairs) {
        const std::vector<BYTE> in = NoisePcm16(9000, 1, 5);
        for (const SFilterSetting& f : settings) {
            SCOPED_TRACE(std::to_string(rateIn) + "->" + std::to_string(rateOut) + " filter " + std::to_string(f.bOn) +
                         " quality " + std::to_string(f.nQuality));
            WAVEFORMATEX fin = Pcm16(1, rateIn);
            WAVEFORMATEX fout = Pcm16(1, rateOut);
            const auto before = MakeConverter();
            ASSERT_EQ(before->SetFilter(f.bOn, f.nQuality), S_OK);
            ASSERT_EQ(before->SetFormats(18, reinterpret_cast<BYTE*>(&fin), 18, reinterpret_cast<BYTE*>(&fout)), S_OK);
            ASSERT_EQ(before->Reset(), S_OK);
            const auto after = MakeConverter();
            ASSERT_EQ(after->SetFormats(18, reinterpret_cast<BYTE*>(&fin), 18, reinterpret_cast<BYTE*>(&fout)), S_OK);
            ASSERT_EQ(after->SetFilter(f.bOn, f.nQuality), S_OK);
            ASSERT_EQ(after->Reset(), S_OK);
            LONG capacityBefore = 0;
            LONG capacityAfter = 0;
            ASSERT_EQ(before->InOutBufferSize(4000, &capacityBefore), S_OK);
            ASSERT_EQ(after->InOutBufferSize(4000, &capacityAfter), S_OK);
            EXPECT_EQ(capacityAfter, capacityBefore);
            EXPECT_EQ(ConvertStream(after.Get(), in, {4000}), ConvertStream(before.Get(), in, {4000}));
        }
    }
}

// 48000 -> 22050 with a tone at 11.3 kHz, above the output Nyquist
// frequency: the 63-tap filter of quality 0 lets its response there (-58 dB)
// fold back, and the default 127-tap filter (-97 dB there) removes it, when
// the quality is chosen after the formats.
TEST(ConverterResampling, FilterQualityAfterTheFormatsRemovesAnAlias)
{
    const LONG frames = 48000;
    std::vector<BYTE> in(static_cast<std::size_t>(frames) * 4);
    for (LONG n = 0; n < frames; ++n) {
        const auto v = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 11300.0 * n / 48000));
        std::memcpy(&in[4 * static_cast<std::size_t>(n)], &v, 4);
    }
    struct SLevel {
        LONG nFilterQuality;  // -1: the filter as a new object has it
        double dLowDb;
        double dHighDb;
    };
    const SLevel levels[] = {{0, -62.0, -54.0}, {-1, -200.0, -90.0}, {1, -200.0, -90.0}};
    for (const SLevel& l : levels) {
        SCOPED_TRACE("filter quality " + std::to_string(l.nFilterQuality));
        const auto c = MakeConverter();
        WAVEFORMATEX fin = Float32(1, 48000);
        WAVEFORMATEX fout = Float32(1, 22050);
        ASSERT_EQ(c->SetFormats(18, reinterpret_cast<BYTE*>(&fin), 18, reinterpret_cast<BYTE*>(&fout)), S_OK);
        if (l.nFilterQuality >= 0) {
            ASSERT_EQ(c->SetFilter(1, l.nFilterQuality), S_OK);
        }
        ASSERT_EQ(c->Reset(), S_OK);
        const double level = MiddleLevelDb(ConvertStream(c.Get(), in, {8192}));
        std::printf("filter quality %d: the alias at %.1f dB\n", static_cast<int>(l.nFilterQuality), level);
        EXPECT_GT(level, l.dLowDb);
        EXPECT_LT(level, l.dHighDb);
    }
}

TEST(ConverterResampling, RatioModeRefusals)
{
    ComPtr<IMevoAudioConverter4> c;
    ASSERT_EQ(CreateComObject<CMevoAudioConverter>(nullptr, IID_IMevoAudioConverter4, reinterpret_cast<void**>(&c)),
              S_OK);
    EXPECT_EQ(c->SetResamplerRatio(0.5), E_ACCESSDENIED);
    EXPECT_EQ(c->SetResamplerRatio(2.5), E_INVALIDARG);
    WAVEFORMATEX in = Pcm16(2, 44100);
    WAVEFORMATEX out24 = Format(WAVE_FORMAT_PCM, 2, 24, 44100);
    ASSERT_EQ(c->SetFormats(18, reinterpret_cast<BYTE*>(&in), 18, reinterpret_cast<BYTE*>(&out24)), S_OK);
    // 16-bit samples would land in 3-byte frames: refused, nothing changed.
    EXPECT_EQ(c->SetResamplerRatio(1.5), E_INVALIDARG);
    LONG size = 0;
    EXPECT_EQ(c->InOutBufferSize(400, &size), S_OK);
    EXPECT_EQ(size, 100 * 6);
}

}  // namespace
}  // namespace mevo

// Streams through the converter: blocks split anywhere, the buffer-size
// rule, Stop, Reset and the refusals that must leave the object as it was.
#include "tests/support/converter_fixture.h"

#include <numeric>
#include <random>
#include <string>

namespace mevo::test {
namespace {

std::vector<BYTE> RandomBytes(size_t n)
{
    std::mt19937 random(99);
    std::vector<BYTE> bytes(n);
    for (auto& b : bytes) b = static_cast<BYTE>(random());
    return bytes;
}

struct SplitCase {
    const char* name;
    WAVEFORMATEX in, out;
};

const SplitCase kSplitCases[] = {
    {"Pcm16StereoCopy", Format(WAVE_FORMAT_PCM, 2, 16), Format(WAVE_FORMAT_PCM, 2, 16)},
    {"Pcm24StereoToFloatMono", Format(WAVE_FORMAT_PCM, 2, 24), Format(WAVE_FORMAT_IEEE_FLOAT, 1, 32)},
    {"Pcm32StereoToPcm24Stereo", Format(WAVE_FORMAT_PCM, 2, 32), Format(WAVE_FORMAT_PCM, 2, 24)},
    {"MuLawMonoToPcm16Stereo", Format(WAVE_FORMAT_MULAW, 1, 8), Format(WAVE_FORMAT_PCM, 2, 16)},
};

class Split : public ::testing::TestWithParam<SplitCase> {};

// A stream cut in two at any byte offset, or fed in blocks of any small
// size, gives the output of the whole stream at once.
TEST_P(Split, AnyCutGivesTheSameOutput)
{
    const auto& tc = GetParam();
    const auto stream = RandomBytes(static_cast<size_t>(tc.in.nBlockAlign) * 40);
    Converter whole;
    ASSERT_EQ(S_OK, whole.SetFormats(tc.in, tc.out));
    const auto expected = whole.ConvertAll(stream);
    ASSERT_EQ(stream.size() / tc.in.nBlockAlign * tc.out.nBlockAlign, expected.size());

    Converter c;
    ASSERT_EQ(S_OK, c.SetFormats(tc.in, tc.out));
    for (size_t cut = 1; cut < stream.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        ASSERT_EQ(S_OK, c->Reset());
        auto out = c.ConvertAll({stream.begin(), stream.begin() + static_cast<long>(cut)});
        const auto rest = c.ConvertAll({stream.begin() + static_cast<long>(cut), stream.end()});
        out.insert(out.end(), rest.begin(), rest.end());
        ASSERT_EQ(expected, out);
    }
    for (size_t block = 1; block <= 9; ++block) {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        ASSERT_EQ(S_OK, c->Reset());
        EXPECT_EQ(expected, c.ConvertAll(stream, block));
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, Split, ::testing::ValuesIn(kSplitCases),
                         [](const auto& test) { return std::string(test.param.name); });

class Stream16Stereo : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(S_OK, c.SetFormats(Format(WAVE_FORMAT_PCM, 2, 16), Format(WAVE_FORMAT_PCM, 2, 16)));
    }
    Converter c;
    std::vector<BYTE> in = RandomBytes(64);
    std::vector<BYTE> out = std::vector<BYTE>(64);
    LONG n = -1;
};

TEST_F(Stream16Stereo, BufferSizeRule)
{
    EXPECT_EQ(S_OK, c->InOutBufferSize(7, &n));
    EXPECT_EQ(8, n);
    EXPECT_EQ(E_INVALIDARG, c->InOutBufferSize(0, &n));
    EXPECT_EQ(E_POINTER, c->InOutBufferSize(4, nullptr));

    // One frame needs its 4 bytes; 3 are refused and nothing is consumed.
    EXPECT_EQ(E_INVALIDARG, c->Convert(4, in.data(), 3, out.data(), &n));
    EXPECT_EQ(S_OK, c->Convert(4, in.data(), 4, out.data(), &n));
    EXPECT_EQ(4, n);
    EXPECT_EQ(std::vector<BYTE>(in.begin(), in.begin() + 4), std::vector<BYTE>(out.begin(), out.begin() + 4));

    EXPECT_EQ(E_POINTER, c->Convert(4, nullptr, 4, out.data(), &n));
    EXPECT_EQ(E_POINTER, c->Convert(4, in.data(), 4, nullptr, &n));
    EXPECT_EQ(E_POINTER, c->Convert(4, in.data(), 4, out.data(), nullptr));
}

// Stop hands out the pending bytes of an incomplete frame, unconverted,
// and keeps them pending; Reset drops them.
TEST_F(Stream16Stereo, StopAndReset)
{
    ASSERT_EQ(S_OK, c->Convert(8, in.data(), 8, out.data(), &n));
    EXPECT_EQ(S_OK, c->Stop(0, out.data(), &n));
    EXPECT_EQ(0, n);

    ASSERT_EQ(S_OK, c->Convert(3, in.data() + 8, 4, out.data(), &n));
    EXPECT_EQ(0, n);
    EXPECT_EQ(S_OK, c->Stop(0, out.data(), &n));
    EXPECT_EQ(3, n);
    // A buffer that cannot hold the pending bytes is refused, not overrun.
    EXPECT_EQ(E_INVALIDARG, c->Stop(2, out.data(), &n));
    std::fill(out.begin(), out.end(), BYTE{0});
    EXPECT_EQ(S_OK, c->Stop(16, out.data(), &n));
    EXPECT_EQ(3, n);
    EXPECT_EQ(std::vector<BYTE>(in.begin() + 8, in.begin() + 11), std::vector<BYTE>(out.begin(), out.begin() + 3));

    // Still pending: one more byte completes the frame.
    ASSERT_EQ(S_OK, c->Convert(1, in.data() + 11, 4, out.data(), &n));
    EXPECT_EQ(4, n);
    EXPECT_EQ(std::vector<BYTE>(in.begin() + 8, in.begin() + 12), std::vector<BYTE>(out.begin(), out.begin() + 4));

    ASSERT_EQ(S_OK, c->Convert(3, in.data(), 4, out.data(), &n));
    ASSERT_EQ(S_OK, c->Reset());
    EXPECT_EQ(S_OK, c->Stop(0, out.data(), &n));
    EXPECT_EQ(0, n);

    EXPECT_EQ(E_INVALIDARG, c->Stop(-1, out.data(), &n));
    EXPECT_EQ(E_POINTER, c->Stop(4, nullptr, &n));
    EXPECT_EQ(E_POINTER, c->Stop(4, out.data(), nullptr));
}

TEST(Unconfigured, NeedsFormats)
{
    Converter c;
    BYTE buffer[16] = {};
    LONG n = 0;
    EXPECT_EQ(E_ACCESSDENIED, c->InOutBufferSize(4, &n));
    EXPECT_EQ(E_ACCESSDENIED, c->Convert(4, buffer, 16, buffer, &n));
    EXPECT_EQ(E_ACCESSDENIED, c->Stop(16, buffer, &n));
    EXPECT_EQ(E_ACCESSDENIED, c->SetResamplerRatio(0.5));
    EXPECT_EQ(E_INVALIDARG, c->SetResamplerRatio(2.5));
    EXPECT_EQ(S_OK, c->Reset());
}

struct RefusedCase {
    const char* name;
    WAVEFORMATEX in, out;
    LONG nInSize, nOutSize;
    HRESULT expected;
};

WAVEFORMATEX WithBlockAlign(WAVEFORMATEX f, int align)
{
    f.nBlockAlign = static_cast<WORD>(align);
    return f;
}

const WAVEFORMATEX kPcm16 = Format(WAVE_FORMAT_PCM, 2, 16);

const RefusedCase kRefused[] = {
    {"Pcm8Output", kPcm16, Format(WAVE_FORMAT_PCM, 2, 8), 18, 18, E_INVALIDARG},
    {"Pcm32Output", kPcm16, Format(WAVE_FORMAT_PCM, 2, 32), 18, 18, E_INVALIDARG},
    {"Pcm20Output", kPcm16, Format(WAVE_FORMAT_PCM, 2, 20), 18, 18, E_INVALIDARG},
    {"ALawOutput", kPcm16, Format(WAVE_FORMAT_ALAW, 1, 8), 18, 18, E_INVALIDARG},
    {"ThreeChannels", Format(WAVE_FORMAT_PCM, 3, 16), kPcm16, 18, 18, E_INVALIDARG},
    {"NoChannels", Format(WAVE_FORMAT_PCM, 0, 16), kPcm16, 18, 18, E_INVALIDARG},
    {"RateBelow4000", Format(WAVE_FORMAT_PCM, 2, 16, 3999), Format(WAVE_FORMAT_PCM, 2, 16, 3999), 18, 18,
     E_INVALIDARG},
    {"Pcm12Input", Format(WAVE_FORMAT_PCM, 1, 12), kPcm16, 18, 18, E_INVALIDARG},
    {"Float64Input", Format(WAVE_FORMAT_IEEE_FLOAT, 1, 64), kPcm16, 18, 18, E_INVALIDARG},
    {"ShortALawInput", Format(WAVE_FORMAT_ALAW, 1, 8), kPcm16, 16, 18, E_INVALIDARG},
    {"ShortFloatInput", Format(WAVE_FORMAT_IEEE_FLOAT, 1, 32), kPcm16, 16, 18, E_INVALIDARG},
    {"AdpcmInput", Format(WAVE_FORMAT_ADPCM, 1, 4), kPcm16, 18, 18, E_INVALIDARG},
    {"ExtensibleInput", Format(WAVE_FORMAT_EXTENSIBLE, 2, 16), kPcm16, 18, 18, E_INVALIDARG},
    {"InputSize15", kPcm16, kPcm16, 15, 18, E_INVALIDARG},
    {"OutputSize17", kPcm16, kPcm16, 18, 17, E_INVALIDARG},
    {"NegativeSize", kPcm16, kPcm16, -18, 18, E_INVALIDARG},
    {"Pcm24OutputAcrossRates", Format(WAVE_FORMAT_PCM, 2, 16, 44100), Format(WAVE_FORMAT_PCM, 2, 24, 48000), 18, 18,
     E_INVALIDARG},
};

class Refused : public ::testing::TestWithParam<RefusedCase> {};

// A refused SetFormats keeps the old formats and settings: the converter
// still turns 16-bit mono into 16-bit stereo at half volume.
TEST_P(Refused, LeavesTheOldFormats)
{
    const auto& tc = GetParam();
    Converter c;
    ASSERT_EQ(S_OK, c.SetFormats(Format(WAVE_FORMAT_PCM, 1, 16), kPcm16));
    ASSERT_EQ(S_OK, c->SetVolume(0.5));
    auto in = tc.in;
    auto out = tc.out;
    EXPECT_EQ(tc.expected, c->SetFormats(tc.nInSize, reinterpret_cast<BYTE*>(&in), tc.nOutSize,
                                         reinterpret_cast<BYTE*>(&out)));
    LONG n = 0;
    EXPECT_EQ(S_OK, c->InOutBufferSize(2, &n));
    EXPECT_EQ(4, n);
    EXPECT_EQ((std::vector<BYTE>{0xE8, 0x03, 0xE8, 0x03}), c.ConvertAll({0xD0, 0x07}));
}

INSTANTIATE_TEST_SUITE_P(Formats, Refused, ::testing::ValuesIn(kRefused),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(SetFormats, NullPointersAndDeclaredSizes)
{
    Converter c;
    auto f = kPcm16;
    EXPECT_EQ(E_POINTER, c->SetFormats(18, nullptr, 18, reinterpret_cast<BYTE*>(&f)));
    EXPECT_EQ(E_POINTER, c->SetFormats(18, reinterpret_cast<BYTE*>(&f), 18, nullptr));
    // Sizes are checked before the pointers.
    EXPECT_EQ(E_INVALIDARG, c->SetFormats(8, nullptr, 18, nullptr));

    // A 16-byte PCM record (no cbSize) is a complete input format; the
    // caller's block alignment is recomputed from channels and width.
    BYTE shortRecord[16];
    const auto in = WithBlockAlign(Format(WAVE_FORMAT_PCM, 2, 20), 99);
    std::memcpy(shortRecord, &in, 16);
    auto out = WithBlockAlign(Format(WAVE_FORMAT_PCM, 1, 16), 7);
    ASSERT_EQ(S_OK, c->SetFormats(16, shortRecord, 18, reinterpret_cast<BYTE*>(&out)));
    LONG n = 0;
    EXPECT_EQ(S_OK, c->InOutBufferSize(12, &n));
    EXPECT_EQ(4, n);
}


// With resampling, Stop with a zero size announces what the flush needs, a
// smaller buffer is refused before anything is flushed, and Convert plus
// Stop give the whole stream at the new rate.
TEST(Resampling, StopAnnouncesTheFlushCapacity)
{
    Converter c;
    ASSERT_EQ(S_OK, c.SetFormats(Format(WAVE_FORMAT_PCM, 2, 16, 44100), Format(WAVE_FORMAT_PCM, 2, 16, 48000)));
    const auto out = c.ConvertAll(RandomBytes(44100 * 4), 4000);
    LONG capacity = 0;
    BYTE unused = 0;
    ASSERT_EQ(S_OK, c->Stop(0, &unused, &capacity));
    ASSERT_GT(capacity, 0);
    std::vector<BYTE> tail(static_cast<size_t>(capacity));
    LONG n = -1;
    EXPECT_EQ(E_INVALIDARG, c->Stop(capacity - 1, tail.data(), &n));
    EXPECT_EQ(-1, n);
    ASSERT_EQ(S_OK, c->Stop(capacity, tail.data(), &n));
    EXPECT_LE(n, capacity);
    EXPECT_EQ(48000u * 4, out.size() + static_cast<size_t>(n));

    // A steep fall whose delay rounds to no frame at all still flushes, and
    // the filter's held frames come out with it.
    ASSERT_EQ(S_OK, c->SetQuality(0));
    ASSERT_EQ(S_OK, c.SetFormats(Format(WAVE_FORMAT_PCM, 2, 16, 192000), Format(WAVE_FORMAT_PCM, 2, 16, 8000)));
    const auto steep = c.ConvertAll(RandomBytes(192000 * 4), 4000);
    ASSERT_EQ(S_OK, c->Stop(0, &unused, &capacity));
    tail.assign(static_cast<size_t>(capacity), 0);
    ASSERT_EQ(S_OK, c->Stop(capacity, tail.data(), &n));
    EXPECT_EQ(8000u * 4, steep.size() + static_cast<size_t>(n));
}

// The resampler writes float or 16-bit samples only: a ratio is refused for
// 24-bit output and nothing changes; for 16-bit output it starts resampling.
TEST(Resampling, RatioNeedsFloatOr16BitOutput)
{
    Converter c;
    ASSERT_EQ(S_OK, c.SetFormats(Format(WAVE_FORMAT_PCM, 2, 16), Format(WAVE_FORMAT_PCM, 2, 24)));
    EXPECT_EQ(E_INVALIDARG, c->SetResamplerRatio(1.5));
    LONG n = 0;
    EXPECT_EQ(S_OK, c->InOutBufferSize(400, &n));
    EXPECT_EQ(600, n);
    EXPECT_EQ(S_OK, c.SetFormats(Format(WAVE_FORMAT_PCM, 2, 16), Format(WAVE_FORMAT_PCM, 2, 16)));
    EXPECT_EQ(S_OK, c->SetResamplerRatio(1.5));
    EXPECT_EQ(S_OK, c->InOutBufferSize(400, &n));
    EXPECT_GT(n, 400);
}

}  // namespace
}  // namespace mevo::test

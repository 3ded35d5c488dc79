// Every accepted input format into every output format, for each channel
// pair, against values computed here from the format definitions; the G.711
// tables against the expansion rule; the limiting and packing edges.
#include "tests/support/converter_fixture.h"

#include "converter/pcm/pcm24_packer.h"

#include <array>
#include <cmath>
#include <limits>
#include <cstring>
#include <random>
#include <string>

namespace mevo::test {
namespace {

// ---- The reference: sample formats as their definitions give them ----

enum class In { Pcm8, Pcm16, Pcm20, Pcm24, Pcm32, Float32, ALaw, MuLaw };
enum class Out { Pcm16, Pcm24, Float32 };

// Bits and bytes are kept apart because a 20-bit sample occupies three bytes.
struct InFormat {
    In kind;
    const char* name;
    WORD tag;
    int bits;
    int bytes;
};

constexpr InFormat kInFormats[] = {
    {In::Pcm8, "Pcm8", WAVE_FORMAT_PCM, 8, 1},         {In::Pcm16, "Pcm16", WAVE_FORMAT_PCM, 16, 2},
    {In::Pcm20, "Pcm20", WAVE_FORMAT_PCM, 20, 3},      {In::Pcm24, "Pcm24", WAVE_FORMAT_PCM, 24, 3},
    {In::Pcm32, "Pcm32", WAVE_FORMAT_PCM, 32, 4},      {In::Float32, "Float", WAVE_FORMAT_IEEE_FLOAT, 32, 4},
    {In::ALaw, "ALaw", WAVE_FORMAT_ALAW, 8, 1},        {In::MuLaw, "MuLaw", WAVE_FORMAT_MULAW, 8, 1},
};

struct OutFormat {
    Out kind;
    const char* name;
    WORD tag;
    int bits;
};

constexpr OutFormat kOutFormats[] = {
    {Out::Pcm16, "Pcm16", WAVE_FORMAT_PCM, 16},
    {Out::Pcm24, "Pcm24", WAVE_FORMAT_PCM, 24},
    {Out::Float32, "Float", WAVE_FORMAT_IEEE_FLOAT, 32},
};

// ITU-T G.711, kept here in its segment form: the 7-bit magnitude code is a
// 3-bit segment and a 4-bit step; A-law inverts the even bits, mu-law all.
int ALawRule(int code)
{
    // After the inversion bit 7 set means a positive value, the opposite of mu-law below.
    const int a = code ^ 0x55;
    const int segment = (a >> 4) & 7;
    const int step = a & 15;
    // Segment 0 is linear; each later one doubles the step size. Code 0xAA becomes 0xFF, segment 7
    // and step 15: (30 + 33) << 6 = 4032, times 8 = 32256.
    const int magnitude13 = segment == 0 ? 2 * step + 1 : (2 * step + 33) << (segment - 1);
    const int value = magnitude13 * 8;  // 13-bit range to 16 bits
    return (a & 0x80) ? value : -value;
}

int MuLawRule(int code)
{
    const int u = ~code & 0xFF;
    const int segment = (u >> 4) & 7;
    const int step = u & 15;
    // The bias of 33 is added before the shift and taken off after it, so that segment 0 starts at
    // zero. Code 0x00 becomes 0xFF: (63 << 7) - 33 = 8031, times 4 = 32124, with a negative sign.
    const int magnitude14 = ((2 * step + 33) << segment) - 33;
    const int value = magnitude14 * 4;  // 14-bit range to 16 bits
    return (u & 0x80) ? -value : value;
}

// One sample of the input on the 16-bit scale, rounded to a float.
float Decode(In kind, const BYTE* p)
{
    switch (kind) {
    // 8-bit PCM is unsigned with its zero at 128.
    case In::Pcm8: return static_cast<float>((p[0] - 128) * 256);
    case In::Pcm16: return static_cast<float>(static_cast<std::int16_t>(p[0] | p[1] << 8));
    case In::Pcm20:
    case In::Pcm24: {
        // Both formats are read as full 24-bit values, so for 20-bit input the low four bits count
        // as well and are not masked off.
        long v = p[0] | p[1] << 8 | static_cast<long>(p[2]) << 16;
        // Extends the sign: 0xFF9B40 becomes -25792, and divided by 256 that is -100.75.
        if (v >= 0x800000) v -= 0x1000000;
        return static_cast<float>(v / 256.0);
    }
    case In::Pcm32: {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        // Divided in double and rounded once, as a float cannot hold all 32-bit values.
        return static_cast<float>(v / 65536.0);
    }
    case In::Float32: {
        float v;
        std::memcpy(&v, p, 4);
        // Not limited here: 1.5 becomes 49152 and is left to Encode.
        return static_cast<float>(static_cast<double>(v) * 32768.0);
    }
    case In::ALaw: return static_cast<float>(ALawRule(p[0]));
    case In::MuLaw: return static_cast<float>(MuLawRule(p[0]));
    }
    return 0;
}

// Saturate, then truncate toward zero.
std::int16_t To16(float y)
{
    // The limits come before the cast, since converting a float outside the range of the integer
    // type is undefined.
    if (y < -32768.0f) return -32768;
    if (y > 32767.0f) return 32767;
    return static_cast<std::int16_t>(std::trunc(y));
}

void Encode(Out kind, float y, std::vector<BYTE>& out)
{
    switch (kind) {
    case Out::Pcm16: {
        const std::int16_t v = To16(y);
        out.push_back(static_cast<BYTE>(v & 0xFF));
        out.push_back(static_cast<BYTE>((v >> 8) & 0xFF));
        return;
    }
    case Out::Pcm24: {
        // Scales to 32 bits first. Full scale would be 2147483648, one above the largest value, so
        // the clamp takes it to 2147483647, whose top 24 bits are 0x7FFFFF.
        const double scaled = std::clamp(static_cast<double>(y / 32768.0f) * 2147483648.0, -2147483648.0,
                                         2147483647.0);
        const auto v = static_cast<std::int64_t>(std::trunc(scaled));
        // The unsigned cast wraps negative values to two's complement, and the shift then drops
        // the low byte. That rounds negative values down, not toward zero: -1 gives 0xFFFFFF,
        // which is -1 in 24 bits too.
        const auto top = static_cast<std::uint32_t>(v) >> 8;
        out.push_back(static_cast<BYTE>(top & 0xFF));
        out.push_back(static_cast<BYTE>((top >> 8) & 0xFF));
        out.push_back(static_cast<BYTE>((top >> 16) & 0xFF));
        return;
    }
    case Out::Float32: {
        // Float output has no limit, so values beyond +-1 pass through.
        const float v = y / 32768.0f;
        BYTE b[4];
        std::memcpy(b, &v, 4);
        out.insert(out.end(), b, b + 4);
        return;
    }
    }
}

// Gains as the test expects each pair to hold them: {LL, RR, LR, RL}.
struct Gains {
    // In Reference, lr weights the right input in the left output, and rl the left input in the
    // right output.
    double ll, rr, lr, rl;
};

// Output frames from input frames: differences rounded to float, products
// and sums in double, rounded once.
std::vector<BYTE> Reference(const InFormat& in, const OutFormat& out, int nIn, int nOut, const Gains& g,
                            const std::vector<BYTE>& bytes)
{
    const auto f = [](double v) { return static_cast<float>(v); };
    // The gains are rounded to float and only then widened. A gain such as 0.7 has no exact float,
    // so using the double directly could change the last bit of a product.
    const double gll = f(g.ll), grr = f(g.rr), glr = f(g.lr), grl = f(g.rl);
    std::vector<BYTE> result;
    const size_t frameBytes = static_cast<size_t>(in.bytes * nIn);
    // An incomplete frame at the end gives no output.
    for (size_t pos = 0; pos + frameBytes <= bytes.size(); pos += frameBytes) {
        const float xl = Decode(in.kind, &bytes[pos]);
        const float xr = nIn == 2 ? Decode(in.kind, &bytes[pos + static_cast<size_t>(in.bytes)]) : 0.0f;
        float left, right;
        // The single input channel counts as the left one, so it reaches the right output through
        // rl, not rr.
        if (nIn == 1) {
            left = f(xl * gll);
            right = f(xl * grl);
        } else {
            left = f(xl * gll + xr * glr);
            right = f(xr * grr + xl * grl);
        }
        Encode(out.kind, left, result);
        // For mono output the left sum already is the mix; the right one is dropped.
        if (nOut == 2) Encode(out.kind, right, result);
    }
    return result;
}

// Input bytes: every byte pattern is a valid integer sample; float input
// gets values within +-1.5 of full scale, the extremes included.
std::vector<BYTE> Signal(const InFormat& in, int frames, int channels)
{
    // A fixed seed makes every run use the same bytes.
    std::mt19937 random(1234);
    std::vector<BYTE> bytes;
    const int samples = frames * channels;
    if (in.kind == In::Float32) {
        // Takes the first eight samples, with full scale, the value one 16-bit step below it and
        // both ends of the range.
        const float fixed[] = {0.0f, 1.0f, -1.0f, 0.5f, 1.5f, -1.5f, 32767.0f / 32768.0f, -0.25f};
        std::uniform_real_distribution<float> value(-1.5f, 1.5f);
        for (int i = 0; i < samples; ++i) {
            const float v = i < 8 ? fixed[i] : value(random);
            BYTE b[4];
            std::memcpy(b, &v, 4);
            bytes.insert(bytes.end(), b, b + 4);
        }
        return bytes;
    }
    // The first quarter of the bytes cycles through these, the rest is random. The index counts
    // bytes, not samples, so wider formats get mixtures: 24-bit samples start as 00 FF 7F and 80
    // 01 FE.
    const BYTE extremes[] = {0x00, 0xFF, 0x7F, 0x80, 0x01, 0xFE};
    for (int i = 0; i < samples * in.bytes; ++i)
        bytes.push_back(i < samples * in.bytes / 4 ? extremes[i % 6] : static_cast<BYTE>(random()));
    return bytes;
}

// One input format paired with one output format; the channel counts are looped over inside the
// test.
struct MatrixCase {
    InFormat in;
    OutFormat out;
};

class FormatMatrix : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(FormatMatrix, EveryChannelPairMatchesTheReference)
{
    const auto& [in, out] = GetParam();
    // Default unit volume (2 -> 1 halves both), then a general matrix with
    // no two gains alike.
    const double ll = 0.7, lr = 0.2, rl = 0.3, rr = 0.9;
    for (int nIn = 1; nIn <= 2; ++nIn) {
        for (int nOut = 1; nOut <= 2; ++nOut) {
            SCOPED_TRACE(std::to_string(nIn) + " -> " + std::to_string(nOut));
            Converter c;
            ASSERT_EQ(S_OK, c.SetFormats(Format(in.tag, nIn, in.bits), Format(out.tag, nOut, out.bits)));
            const auto bytes = Signal(in, 600, nIn);
            // Mono input goes unchanged to both outputs, hence ll and rl are 1. Stereo to mono
            // takes half of each side, stereo to stereo keeps the sides apart.
            const Gains unit = nIn == 1 ? Gains{1, 0, 0, 1} : nOut == 1 ? Gains{0.5, 0, 0.5, 0} : Gains{1, 1, 0, 0};
            EXPECT_EQ(Reference(in, out, nIn, nOut, unit, bytes), c.ConvertAll(bytes));

            // The setter takes ll, lr, rl, rr, whereas Gains holds ll, rr, lr, rl. It is called on
            // a converter that has already run, and the new volumes must hold for the next
            // conversion without setting the formats again.
            ASSERT_EQ(S_OK, c->SetVolumeLRMix(ll, lr, rl, rr));
            // Mono output halves the set gains as well: 0.7 and 0.2 act as 0.35 and 0.1.
            const Gains mix = nIn == 1   ? Gains{ll, 0, 0, rl}
                              : nOut == 1 ? Gains{ll / 2, 0, lr / 2, 0}
                                          : Gains{ll, rr, lr, rl};
            EXPECT_EQ(Reference(in, out, nIn, nOut, mix, bytes), c.ConvertAll(bytes));
        }
    }
}

// 8 input formats times 3 output formats give 24 cases, each run with four channel pairs.
std::vector<MatrixCase> AllPairs()
{
    std::vector<MatrixCase> cases;
    for (const auto& in : kInFormats)
        for (const auto& out : kOutFormats) cases.push_back({in, out});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllFormats, FormatMatrix, ::testing::ValuesIn(AllPairs()),
                         [](const auto& test) {
                             // Gives names such as ALaw_to_Pcm24; GoogleTest allows no spaces or
                             // punctuation here.
                             return std::string(test.param.in.name) + "_to_" + test.param.out.name;
                         });

// All 256 codes of both companded formats, read through the converter.
TEST(G711, EveryCodeExpandsByTheRule)
{
    for (const auto& [tag, rule] : {std::pair{WAVE_FORMAT_ALAW, &ALawRule}, std::pair{WAVE_FORMAT_MULAW, &MuLawRule}}) {
        Converter c;
        // 16-bit output holds every expanded value exactly, the largest being 32256, so neither
        // rounding nor limiting can hide a wrong table entry.
        ASSERT_EQ(S_OK, c.SetFormats(Format(tag, 1, 8), Format(WAVE_FORMAT_PCM, 1, 16)));
        std::vector<BYTE> codes(256);
        for (int i = 0; i < 256; ++i) codes[static_cast<size_t>(i)] = static_cast<BYTE>(i);
        const auto out = c.ConvertAll(codes);
        ASSERT_EQ(512u, out.size());
        for (int i = 0; i < 256; ++i) {
            // Joins the two bytes, low one first; the cast restores the sign.
            const auto v = static_cast<std::int16_t>(out[2 * static_cast<size_t>(i)] |
                                                     out[2 * static_cast<size_t>(i) + 1] << 8);
            EXPECT_EQ(rule(i), v) << "tag " << tag << " code " << i;
        }
    }
    // The fixed points of the two laws.
    EXPECT_EQ(-32124, MuLawRule(0x00));
    EXPECT_EQ(32124, MuLawRule(0x80));
    // 0x55 is zero after the inversion, yet stands for -8: A-law has no code for silence, its
    // smallest magnitude being 1 * 8.
    EXPECT_EQ(-8, ALawRule(0x55));
    EXPECT_EQ(32256, ALawRule(0xAA));
}

std::vector<BYTE> Bytes(std::initializer_list<int> values)
{
    std::vector<BYTE> b;
    for (int v : values) b.push_back(static_cast<BYTE>(v));
    return b;
}

// Copies the floats in the machine's own byte order, the same way Decode reads them.
std::vector<BYTE> FloatBytes(std::initializer_list<float> values)
{
    std::vector<BYTE> b(values.size() * 4);
    std::memcpy(b.data(), std::data(values), b.size());
    return b;
}

// Low byte first, in two's complement: -100 becomes 9C FF.
std::vector<BYTE> Int16Bytes(std::initializer_list<int> values)
{
    std::vector<BYTE> b;
    for (int v : values) {
        b.push_back(static_cast<BYTE>(v & 0xFF));
        b.push_back(static_cast<BYTE>((v >> 8) & 0xFF));
    }
    return b;
}

// The Part's worked values, as one table: input bytes, formats, output bytes.
struct EdgeCase {
    // Shown through SCOPED_TRACE when a case fails, as all cases share one test.
    const char* name;
    WAVEFORMATEX in, out;
    std::vector<BYTE> input, expected;
};

TEST(SampleEdges, LimitingAndScaling)
{
    // Full-scale float is 32768 on the 16-bit scale, one too many, and so limited to 32767. The
    // 8-bit maximum is not full scale: (255 - 128) * 256 = 32512. The bytes 80 FF FF are -128 in
    // 24 bits, or -0.5, which truncates to 0 and not to -1.
    const EdgeCase cases[] = {
        {"float full scale saturates", Format(WAVE_FORMAT_IEEE_FLOAT, 1, 32), Format(WAVE_FORMAT_PCM, 1, 16),
         FloatBytes({1.0f, -1.0f, 0.5f}), Int16Bytes({32767, -32768, 16384})},
        {"24-bit top value saturates", Format(WAVE_FORMAT_PCM, 1, 24), Format(WAVE_FORMAT_PCM, 1, 16),
         // 0x7FFFFF, 0x800000, and -0.5 on the 16-bit scale
         Bytes({0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0x80, 0xFF, 0xFF}), Int16Bytes({32767, -32768, 0})},
        {"truncation toward zero", Format(WAVE_FORMAT_PCM, 1, 24), Format(WAVE_FORMAT_PCM, 1, 16),
         // 100.75 and -100.75 on the 16-bit scale
         Bytes({0xC0, 0x64, 0x00, 0x40, 0x9B, 0xFF}), Int16Bytes({100, -100})},
        {"float output never limited", Format(WAVE_FORMAT_IEEE_FLOAT, 1, 32), Format(WAVE_FORMAT_IEEE_FLOAT, 2, 32),
         FloatBytes({2.0f}), FloatBytes({2.0f, 2.0f})},
        {"packer saturates at +1", Format(WAVE_FORMAT_IEEE_FLOAT, 1, 32), Format(WAVE_FORMAT_PCM, 1, 24),
         FloatBytes({1.5f, 1.0f, -1.0f, -1.5f}),
         Bytes({0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0x00, 0x00, 0x80})},
        {"8-bit unsigned", Format(WAVE_FORMAT_PCM, 1, 8), Format(WAVE_FORMAT_PCM, 1, 16), Bytes({0x00, 0x80, 0xFF}),
         Int16Bytes({-32768, 0, 32512})},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Converter c;
        ASSERT_EQ(S_OK, c.SetFormats(tc.in, tc.out));
        EXPECT_EQ(tc.expected, c.ConvertAll(tc.input));
    }
}

// Out-of-range floats, infinities and NaN, in a block long enough for the
// wide loops: saturated, and NaN read as silence, on both output widths.
TEST(SampleEdges, ExtremeFloatsInLongBlocks)
{
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    // The last value is an ordinary one among the extremes: 0.999 * 32768 = 32735.2, truncated to
    // 32735, and 0x7FDF3B in 24 bits.
    const float pattern[] = {1e10f, -1e10f, inf, -inf, nan, 3.0f, -3.0f, 0.999f};
    const int expected16[] = {32767, -32768, 32767, -32768, 0, 32767, -32768, 32735};
    // Fixed values instead of Reference, which adds the other channel times zero: NaN or infinity
    // times zero is NaN and would spread to the neighbour.
    const std::array<int, 3> expected24[] = {{0xFF, 0xFF, 0x7F}, {0x00, 0x00, 0x80}, {0xFF, 0xFF, 0x7F},
                                             {0x00, 0x00, 0x80}, {0x00, 0x00, 0x00}, {0xFF, 0xFF, 0x7F},
                                             {0x00, 0x00, 0x80}, {0x3B, 0xDF, 0x7F}};
    std::vector<BYTE> input;
    // 9 * 8 = 72 samples, that is 72 mono or 36 stereo frames.
    for (int repeat = 0; repeat < 9; ++repeat) {
        BYTE b[sizeof pattern];
        std::memcpy(b, pattern, sizeof b);
        input.insert(input.end(), b, b + sizeof b);
    }
    // In stereo the NaN is a left sample and the 3.0 after it a right one. The right one must
    // still saturate, so a NaN may silence its own channel only.
    for (int channels = 1; channels <= 2; ++channels) {
        Converter c16, c24;
        ASSERT_EQ(S_OK, c16.SetFormats(Format(WAVE_FORMAT_IEEE_FLOAT, channels, 32), Format(WAVE_FORMAT_PCM, channels, 16)));
        ASSERT_EQ(S_OK, c24.SetFormats(Format(WAVE_FORMAT_IEEE_FLOAT, channels, 32), Format(WAVE_FORMAT_PCM, channels, 24)));
        const auto out16 = c16.ConvertAll(input);
        const auto out24 = c24.ConvertAll(input);
        ASSERT_EQ(72u * 2, out16.size());
        ASSERT_EQ(72u * 3, out24.size());
        for (size_t i = 0; i < 72; ++i) {
            const auto v = static_cast<std::int16_t>(out16[2 * i] | out16[2 * i + 1] << 8);
            EXPECT_EQ(expected16[i % 8], v) << "sample " << i;
            const auto& e = expected24[i % 8];
            EXPECT_EQ(e, (std::array<int, 3>{out24[3 * i], out24[3 * i + 1], out24[3 * i + 2]})) << "sample " << i;
        }
    }
}

TEST(SampleEdges, PackerRefusesBadArguments)
{
    const float x = 0.5f;
    BYTE out[3];
    // Starts at -1, a value no successful call would leave, to show whether a refused call writes
    // the count.
    LONG n = -1;
    EXPECT_EQ(E_POINTER, PackPcm24(nullptr, 1, 1, 3, out, &n));
    EXPECT_EQ(E_POINTER, PackPcm24(&x, 1, 1, 3, nullptr, &n));
    EXPECT_EQ(E_POINTER, PackPcm24(&x, 1, 1, 3, out, nullptr));
    EXPECT_EQ(E_INVALIDARG, PackPcm24(&x, 0, 1, 3, out, &n));
    // None of the refusals touched the count.
    EXPECT_EQ(-1, n);
    ASSERT_EQ(S_OK, PackPcm24(&x, 1, 1, 3, out, &n));
    EXPECT_EQ(3, n);
    // 0.5 is 0x400000 in 24 bits, stored low byte first.
    EXPECT_EQ(Bytes({0x00, 0x00, 0x40}), std::vector<BYTE>(out, out + 3));
}

}  // namespace
}  // namespace mevo::test

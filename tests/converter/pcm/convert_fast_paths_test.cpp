// The unit-gain 16-bit paths against the sample rules computed here, over
// every top 16 bits of a 24-bit sample and over the float boundaries, in
// blocks long enough for the wide loops and in short blocks that leave tails;
// the byte copy at every kind of distance between input and output.
#include "tests/support/converter_fixture.h"
#include "tests/support/guarded_buffer.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace mevo::test {
namespace {

std::int16_t Sample16(const std::vector<BYTE>& out, size_t i)
{
    return static_cast<std::int16_t>(out[2 * i] | out[2 * i + 1] << 8);
}

// Whole blocks and blocks of 37 frames, which cut the wide loops short.
constexpr size_t kBlockFrames[] = {0, 37};

TEST(UnitGainPaths, Pcm24QuotientTruncatesTowardZero)
{
    // The low bytes that decide the truncation of negative samples.
    const BYTE lows[] = {0x00, 0x01, 0x7F, 0x80, 0xFF};
    std::vector<BYTE> input;
    std::vector<std::int16_t> expected;
    for (std::uint32_t top = 0; top < 0x10000; ++top) {
        for (const BYTE low : lows) {
            input.insert(input.end(), {low, static_cast<BYTE>(top), static_cast<BYTE>(top >> 8)});
            const std::int32_t v = static_cast<std::int32_t>((top << 8 | low) << 8) / 256;
            expected.push_back(static_cast<std::int16_t>(std::trunc(v / 256.0)));
        }
    }
    for (int channels = 1; channels <= 2; ++channels) {
        for (const size_t frames : kBlockFrames) {
            SCOPED_TRACE(std::to_string(channels) + " channels, block of " + std::to_string(frames) + " frames");
            Converter c;
            ASSERT_EQ(S_OK, c.SetFormats(Format(WAVE_FORMAT_PCM, channels, 24), Format(WAVE_FORMAT_PCM, channels, 16)));
            const auto out = c.ConvertAll(input, frames * 3 * static_cast<size_t>(channels));
            ASSERT_EQ(expected.size() * 2, out.size());
            for (size_t i = 0; i < expected.size(); ++i)
                ASSERT_EQ(expected[i], Sample16(out, i)) << "sample " << i;
        }
    }
}

TEST(UnitGainPaths, FloatSaturatesAndTruncates)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Around full scale, around 2^31 on the 16-bit scale, both NaN signs,
    // a subnormal and both zeros.
    const float boundaries[] = {32767.0f / 32768.0f, std::nextafter(1.0f, 0.0f), 1.0f, -1.0f,
                                std::nextafter(-1.0f, -2.0f), -32767.5f / 32768.0f, 65536.0f,
                                std::nextafter(65536.0f, 0.0f), -65536.0f, std::nextafter(-65536.0f, -inf),
                                inf, -inf, nan, -nan, 1e-40f, -0.0f, 0.0f, -1.0f / 65536.0f};
    std::vector<BYTE> input;
    std::vector<std::int16_t> expected;
    for (int repeat = 0; repeat < 40; ++repeat) {
        for (size_t k = 0; k < std::size(boundaries); ++k) {
            // The boundaries rotate through the lanes of the wide loops.
            const float x = boundaries[(k + static_cast<size_t>(repeat)) % std::size(boundaries)];
            BYTE b[4];
            std::memcpy(b, &x, 4);
            input.insert(input.end(), b, b + 4);
            const double y = static_cast<double>(x) * 32768.0;
            expected.push_back(std::isnan(y)     ? 0
                               : y >= 32767.0   ? 32767
                               : y <= -32768.0  ? -32768
                                                : static_cast<std::int16_t>(std::trunc(y)));
        }
    }
    for (int channels = 1; channels <= 2; ++channels) {
        for (const size_t frames : kBlockFrames) {
            SCOPED_TRACE(std::to_string(channels) + " channels, block of " + std::to_string(frames) + " frames");
            Converter c;
            ASSERT_EQ(S_OK, c.SetFormats(Format(WAVE_FORMAT_IEEE_FLOAT, channels, 32),
                                         Format(WAVE_FORMAT_PCM, channels, 16)));
            const auto out = c.ConvertAll(input, frames * 4 * static_cast<size_t>(channels));
            ASSERT_EQ(expected.size() * 2, out.size());
            for (size_t i = 0; i < expected.size(); ++i)
                ASSERT_EQ(expected[i], Sample16(out, i)) << "sample " << i;
        }
    }
}

// The copy moves bytes its own way where the output starts 1 to 63 bytes past
// the input's offset within a page and through memcpy elsewhere; each way
// copies every byte of blocks whole and cut short, and nothing past them.
TEST(ByteCopy, EveryDistanceWithinAPage)
{
    constexpr size_t kPage = 4096;
    std::vector<BYTE> input(2 * kPage + 1000);
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<BYTE>(i * 7 + i / 251);
    Converter c;
    ASSERT_EQ(S_OK, c.SetFormats(Pcm16(2), Pcm16(2)));
    for (size_t distance : {size_t{0}, size_t{1}, size_t{16}, size_t{63}, size_t{64}, size_t{200}, kPage - 1}) {
        for (LONG nBytes : {LONG{4}, LONG{124}, LONG{4096 + 132}}) {
            SCOPED_TRACE(std::to_string(distance) + " bytes apart, " + std::to_string(nBytes) + " bytes");
            CGuardedBuffer out(nBytes + static_cast<LONG>(2 * kPage + distance));
            // Both start at the same offset within a page, then the output moves on.
            const auto page = [&](const BYTE* p) {
                return static_cast<size_t>((kPage - reinterpret_cast<std::uintptr_t>(p) % kPage) % kPage);
            };
            const BYTE* pIn = input.data() + page(input.data());
            BYTE* pOut = out.Data() + page(out.Data()) + distance;
            LONG produced = -1;
            ASSERT_EQ(S_OK, c->Convert(nBytes, const_cast<BYTE*>(pIn), nBytes, pOut, &produced));
            ASSERT_EQ(nBytes, produced);
            EXPECT_TRUE(std::equal(pIn, pIn + nBytes, pOut));
            // The buffer starts filled with the guard byte: what lies around
            // the block stays so.
            const BYTE guard = out.Data()[0];
            const BYTE* pBefore = std::max<const BYTE*>(out.Data(), pOut - 64);
            EXPECT_TRUE(std::all_of(pBefore, static_cast<const BYTE*>(pOut), [&](BYTE b) { return b == guard; }));
            EXPECT_TRUE(std::all_of(pOut + nBytes, pOut + nBytes + 64, [&](BYTE b) { return b == guard; }));
            EXPECT_TRUE(out.GuardIntact());
        }
    }
}

}  // namespace
}  // namespace mevo::test

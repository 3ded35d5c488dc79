// Configuration that survives a failed allocation: every allocation of a
// resampling setting or of the first Convert after it is made to fail in
// turn, and the converter must answer an error and stay as it was (or
// unconfigured), never half-configured. The same hook measures what the
// calls allocate, which must stay within the resampler's memory budget.
#include "tests/support/allocation_hook.h"
#include "tests/support/converter_fixture.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/mem.h>
}

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace mevo {
namespace {

using test::Converter;
using test::Float32;
using test::Format;
using test::Pcm16;

// A short stream of every input format the cases use: a tone, at most 16
// bytes per frame.
void WriteTone(const WAVEFORMATEX& format, LONG nFrames, BYTE* pBytes)
{
    for (LONG n = 0; n < nFrames; ++n) {
        const double v = 0.4 * std::sin(0.05 * n);
        for (int c = 0; c < format.nChannels; ++c) {
            BYTE* p = pBytes + (static_cast<std::size_t>(n) * format.nChannels + c) * format.wBitsPerSample / 8;
            if (format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
                const auto f = static_cast<float>(v);
                std::memcpy(p, &f, 4);
            } else if (format.wBitsPerSample == 8) {
                *p = static_cast<BYTE>(128 + 100 * v);
            } else {
                const auto s = static_cast<std::int16_t>(30000 * v);
                std::memcpy(p, &s, 2);
            }
        }
    }
}

std::vector<BYTE> ToneBytes(const WAVEFORMATEX& format, LONG nFrames)
{
    std::vector<BYTE> bytes(static_cast<std::size_t>(nFrames) * format.nBlockAlign);
    WriteTone(format, nFrames, bytes.data());
    return bytes;
}

// Converts the stream in blocks and stops; every call must either work
// within its announced room or answer an error. Returns the output bytes,
// or nothing once a call failed.
std::vector<BYTE> TryStream(const Converter& c, const std::vector<BYTE>& in, std::size_t nBlock, HRESULT* pFirstError)
{
    *pFirstError = S_OK;
    std::vector<BYTE> out;
    auto fail = [&](HRESULT hr) {
        EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
        *pFirstError = hr;
        return std::vector<BYTE>{};
    };
    for (std::size_t at = 0; at < in.size(); at += nBlock) {
        const LONG n = static_cast<LONG>(std::min(nBlock, in.size() - at));
        LONG capacity = 0;
        if (HRESULT hr = c->InOutBufferSize(n, &capacity); hr != S_OK) return fail(hr);
        std::vector<BYTE> buffer(static_cast<std::size_t>(capacity));
        LONG produced = -1;
        if (HRESULT hr = c->Convert(n, const_cast<BYTE*>(&in[at]), capacity, buffer.data(), &produced); hr != S_OK)
            return fail(hr);
        EXPECT_GE(produced, 0);
        EXPECT_LE(produced, capacity);
        out.insert(out.end(), buffer.begin(), buffer.begin() + produced);
    }
    LONG capacity = 0;
    BYTE none = 0;
    if (HRESULT hr = c->Stop(0, &none, &capacity); hr != S_OK) return fail(hr);
    std::vector<BYTE> buffer(static_cast<std::size_t>(std::max<LONG>(capacity, 1)));
    LONG produced = -1;
    if (HRESULT hr = c->Stop(capacity, buffer.data(), &produced); hr != S_OK) return fail(hr);
    EXPECT_LE(produced, capacity);
    out.insert(out.end(), buffer.begin(), buffer.begin() + std::max<LONG>(produced, 0));
    return out;
}

struct SCase {
    const char* name;
    WAVEFORMATEX in;
    WAVEFORMATEX out;
    // Settings made before the call under test.
    std::function<void(const Converter&)> setup;
    // The call under test; it may allocate, and each of its allocations fails in turn.
    std::function<HRESULT(const Converter&)> call;
};

// One block of 1024 frames; the buffers are made before any allocation
// is counted, so every allocation counted is the converter's.
HRESULT FirstConvert(const Converter& c, const WAVEFORMATEX& in)
{
    static std::vector<BYTE> s_block(1024 * 16);
    static std::vector<BYTE> s_out(1 << 20);
    WriteTone(in, 1024, s_block.data());
    const LONG bytes = 1024 * in.nBlockAlign;
    LONG capacity = 0;
    if (HRESULT hr = c->InOutBufferSize(bytes, &capacity); FAILED(hr)) return hr;
    if (capacity > static_cast<LONG>(s_out.size())) return E_INVALIDARG;
    LONG produced = 0;
    return c->Convert(bytes, s_block.data(), capacity, s_out.data(), &produced);
}

std::vector<SCase> Cases()
{
    const WAVEFORMATEX stereo44 = Pcm16(2, 44100);
    const WAVEFORMATEX stereo48 = Pcm16(2, 48000);
    const WAVEFORMATEX mono48 = Pcm16(1, 48000);
    const WAVEFORMATEX huge = Format(WAVE_FORMAT_PCM, 1, 8, 4294967295u);
    const WAVEFORMATEX low = Pcm16(1, 4000);
    auto formats = [](WAVEFORMATEX in, WAVEFORMATEX out) {
        return [in, out](const Converter& c) { ASSERT_EQ(c.SetFormats(in, out), S_OK); };
    };
    auto none = [](const Converter&) {};
    return {
        {"SetFormatsRising", stereo44, stereo48, formats(mono48, Pcm16(1, 44100)),
         [=](const Converter& c) { return c.SetFormats(stereo44, stereo48); }},
        {"SetFormatsToEqualRates", stereo48, stereo48, formats(stereo44, stereo48),
         [=](const Converter& c) { return c.SetFormats(stereo48, stereo48); }},
        {"SetFormatsHugeInputRate", huge, low, none, [=](const Converter& c) { return c.SetFormats(huge, low); }},
        {"SetFormatsHugeOverARatePair", huge, low, formats(stereo48, stereo44),
         [=](const Converter& c) { return c.SetFormats(huge, low); }},
        {"SetResamplerRatioTiny", mono48, mono48, formats(mono48, mono48),
         [](const Converter& c) { return c->SetResamplerRatio(1e-7); }},
        {"SetResamplerRatioOverARatePair", stereo48, stereo44, formats(stereo48, stereo44),
         [](const Converter& c) { return c->SetResamplerRatio(0.75); }},
        {"SetResamplerLength", stereo48, stereo48,
         [](const Converter& c) {
             ASSERT_EQ(c.SetFormats(Pcm16(2, 48000), Pcm16(2, 48000)), S_OK);
             ASSERT_EQ(c->SetResamplerRatio(1.25), S_OK);
         },
         [](const Converter& c) { return c->SetResamplerLength(255); }},
        {"SetQuality", stereo48, stereo44, formats(stereo48, stereo44),
         [](const Converter& c) { return c->SetQuality(3); }},
        {"SetFilter", stereo48, stereo44, formats(stereo48, stereo44),
         [](const Converter& c) { return c->SetFilter(1, 3); }},
        {"FirstConvertFalling", stereo48, stereo44, formats(stereo48, stereo44),
         [=](const Converter& c) { return FirstConvert(c, stereo48); }},
        {"FirstConvertHugeInputRate", huge, low, formats(huge, low),
         [=](const Converter& c) { return FirstConvert(c, huge); }},
        {"FirstConvertAfterRatio", stereo48, stereo48,
         [](const Converter& c) {
             ASSERT_EQ(c.SetFormats(Pcm16(2, 48000), Pcm16(2, 48000)), S_OK);
             ASSERT_EQ(c->SetResamplerRatio(1e-7), S_OK);
         },
         [=](const Converter& c) { return FirstConvert(c, stereo48); }},
    };
}

class AllocationFailure : public testing::TestWithParam<SCase> {};

TEST_P(AllocationFailure, EachFailureLeavesAWorkingObject)
{
    const SCase& k = GetParam();
    // What the object gives once the call under test has worked.
    Converter reference;
    k.setup(reference);
    ASSERT_EQ(k.call(reference), S_OK);
    ASSERT_EQ(reference->Reset(), S_OK);
    HRESULT referenceError = S_OK;
    const std::vector<BYTE> input = ToneBytes(k.in, 6000);
    const std::vector<BYTE> expected = TryStream(reference, input, 4000, &referenceError);
    ASSERT_EQ(referenceError, S_OK);

    for (long failAt = 1;; ++failAt) {
        SCOPED_TRACE("allocation " + std::to_string(failAt));
        Converter c;
        k.setup(c);
        LONG before = 0;
        const HRESULT beforeHr = c->InOutBufferSize(4000, &before);

        test::CAllocationHook hook(failAt);
        const HRESULT hr = k.call(c);
        const bool failed = hook.Failed();
        hook.Disarm();
        if (!failed) {
            EXPECT_EQ(hr, S_OK);
            EXPECT_GT(failAt, 1) << "the call allocates nothing";
            break;
        }
        EXPECT_EQ(hr, E_OUTOFMEMORY);

        // As it was, or unconfigured.
        LONG after = 0;
        const HRESULT afterHr = c->InOutBufferSize(4000, &after);
        if (afterHr == E_ACCESSDENIED) {
            EXPECT_EQ(FirstConvert(c, k.in), E_ACCESSDENIED);
        } else {
            EXPECT_EQ(afterHr, beforeHr);
            EXPECT_EQ(after, before);
        }
        // Whatever state it is in, a stream works or is refused.
        c->Reset();
        HRESULT streamError = S_OK;
        TryStream(c, input, 4000, &streamError);
        // The call made again, now with memory, gives what the reference gives.
        ASSERT_EQ(k.call(c), S_OK);
        ASSERT_EQ(c->Reset(), S_OK);
        HRESULT error = S_OK;
        EXPECT_EQ(TryStream(c, input, 4000, &error), expected);
        EXPECT_EQ(error, S_OK);
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, AllocationFailure, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<SCase>& p) { return std::string(p.param.name); });

// The filter's transform comes from libavutil, whose allocations go around
// operator new: a refusal there leaves the design in use.
TEST(AllocationFailure, TransformRefusedLeavesTheFilterInUse)
{
    const std::vector<BYTE> input = ToneBytes(Pcm16(2, 48000), 6000);
    Converter reference;
    ASSERT_EQ(reference.SetFormats(Pcm16(2, 48000), Pcm16(2, 44100)), S_OK);
    HRESULT error = S_OK;
    const std::vector<BYTE> expected = TryStream(reference, input, 4000, &error);

    struct SCall {
        const char* name;
        std::function<HRESULT(const Converter&)> call;
    };
    const SCall calls[] = {
        {"SetFilter", [](const Converter& c) { return c->SetFilter(1, 3); }},
        {"SetFormats", [](const Converter& c) { return c.SetFormats(Pcm16(2, 96000), Pcm16(2, 44100)); }},
    };
    for (const SCall& call : calls) {
        SCOPED_TRACE(call.name);
        Converter c;
        ASSERT_EQ(c.SetFormats(Pcm16(2, 48000), Pcm16(2, 44100)), S_OK);
        av_max_alloc(64);
        const HRESULT hr = call.call(c);
        av_max_alloc(INT_MAX);
        EXPECT_EQ(hr, E_OUTOFMEMORY);
        ASSERT_EQ(c->Reset(), S_OK);
        EXPECT_EQ(TryStream(c, input, 4000, &error), expected);
        EXPECT_EQ(error, S_OK);
    }
}

// What a call allocates in all, against the budget the README states for
// the resampler's design and layout, beside the blocks that follow the
// caller's buffers (a 200 KB input here).
constexpr std::size_t kBudgetBytes = std::size_t{32} << 20;

TEST(MemoryBound, SteepFallsStayWithinTheBudget)
{
    struct SFall {
        const char* name;
        WAVEFORMATEX in;
        WAVEFORMATEX out;
        double dRatio;  // > 0: SetResamplerRatio after the formats
    };
    const SFall falls[] = {
        {"8-bit mono at 4000000001 Hz to 4000", Format(WAVE_FORMAT_PCM, 1, 8, 4000000001u), Pcm16(1, 4000), 0},
        {"4294967295 Hz to 4000", Format(WAVE_FORMAT_PCM, 1, 8, 4294967295u), Pcm16(1, 4000), 0},
        {"4294967294 Hz to 4000", Format(WAVE_FORMAT_PCM, 2, 16, 4294967294u), Pcm16(2, 4000), 0},
        {"ratio 1e-7", Pcm16(1, 48000), Pcm16(1, 48000), 1e-7},
        {"ratio 1e-9", Pcm16(2, 48000), Pcm16(2, 48000), 1e-9},
        {"ratio 1e-300", Float32(2, 48000), Float32(2, 48000), 1e-300},
    };
    for (LONG quality : {1, 3}) {
        for (const SFall& f : falls) {
            SCOPED_TRACE(std::string(f.name) + " at quality " + std::to_string(quality));
            test::CAllocationHook hook(0);
            Converter c;
            ASSERT_EQ(c->SetQuality(quality), S_OK);
            ASSERT_EQ(c.SetFormats(f.in, f.out), S_OK);
            if (f.dRatio > 0) {
                ASSERT_EQ(c->SetResamplerRatio(f.dRatio), S_OK);
            }
            ASSERT_EQ(c->Reset(), S_OK);
            const std::size_t frames = (200 * 1024) / f.in.nBlockAlign;
            HRESULT error = S_OK;
            TryStream(c, ToneBytes(f.in, static_cast<LONG>(frames)), 16384, &error);
            EXPECT_EQ(error, S_OK);
            // The input and the output buffers of the stream are the test's own.
            EXPECT_LT(hook.LargestBytes(), kBudgetBytes);
            EXPECT_LT(hook.TotalBytes(), 4 * kBudgetBytes);
        }
    }
}

}  // namespace
}  // namespace mevo

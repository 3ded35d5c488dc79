// Random configurations through the converter's interface, as any host may
// make them: formats of every kind (and some that are no format at all), any
// settings, any block sizes. Every call must end in a result or an error
// code, write nothing past the capacity it was given and report no more than
// that. Under AddressSanitizer this also catches reads out of bounds.
#include "converter/audio_converter.h"
#include "tests/support/guarded_buffer.h"

#include <mevoaudec/com_ptr.h>
#include <mevoaudec/wave_format.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

using mevo::test::CGuardedBuffer;

class CRandom {
public:
    explicit CRandom(std::uint64_t seed) : m_engine(seed) {}
    long Int(long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(m_engine); }
    bool Bool() { return Int(0, 1) != 0; }
    bool OneIn(long n) { return Int(0, n - 1) == 0; }
    double Real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(m_engine); }
    // Any double: mostly plain values, now and then infinities, NaNs and extremes.
    double AnyDouble()
    {
        if (OneIn(8)) return std::bit_cast<double>(static_cast<std::uint64_t>(m_engine()));
        return Real(-4.0, 4.0);
    }
    template <typename T, std::size_t N>
    T Pick(const T (&values)[N])
    {
        return values[Int(0, N - 1)];
    }
    std::vector<BYTE> Bytes(std::size_t n)
    {
        std::vector<BYTE> bytes(n);
        for (auto& b : bytes) b = static_cast<BYTE>(m_engine());
        return bytes;
    }

private:
    std::mt19937_64 m_engine;
};

// Output capacities past this are not allocated; the call is made with a
// smaller buffer, which it must refuse.
constexpr LONG kMaxCapacity = 16 << 20;

struct SKind {
    WORD tag;
    WORD bits;
};
constexpr SKind kInputKinds[] = {{WAVE_FORMAT_PCM, 8},         {WAVE_FORMAT_PCM, 16},  {WAVE_FORMAT_PCM, 24},
                                 {WAVE_FORMAT_PCM, 32},        {WAVE_FORMAT_IEEE_FLOAT, 32}, {WAVE_FORMAT_ALAW, 8},
                                 {WAVE_FORMAT_MULAW, 8}};
constexpr SKind kOutputKinds[] = {{WAVE_FORMAT_PCM, 16}, {WAVE_FORMAT_PCM, 24}, {WAVE_FORMAT_IEEE_FLOAT, 32}};

// Mostly a consistent record of a kind the converter takes; now and then
// one field spoilt, random bytes, or a record cut short.
std::vector<BYTE> MakeFormat(CRandom& r, SKind kind)
{
    static constexpr DWORD kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 44101, 48000, 96000, 192000};
    WAVEFORMATEX f{};
    f.wFormatTag = kind.tag;
    f.nChannels = static_cast<WORD>(r.Int(1, 2));
    f.wBitsPerSample = kind.bits;
    f.nSamplesPerSec = r.Pick(kRates);
    f.nBlockAlign = static_cast<WORD>(f.nChannels * f.wBitsPerSample / 8);
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    switch (r.Int(0, 11)) {
    case 0: f.wFormatTag = static_cast<WORD>(r.Int(0, 65535)); break;
    case 1: f.nChannels = static_cast<WORD>(r.Int(0, 8)); break;
    case 2: f.wBitsPerSample = static_cast<WORD>(r.Int(0, 64)); break;
    case 3: f.nSamplesPerSec = static_cast<DWORD>(r.Int(0, 800000)); break;
    case 4: f.nBlockAlign = static_cast<WORD>(r.Int(0, 65535)); break;
    default: break;
    }
    std::vector<BYTE> record(sizeof f);
    std::memcpy(record.data(), &f, sizeof f);
    if (r.OneIn(16)) record = r.Bytes(sizeof f);
    if (r.OneIn(16)) record.resize(static_cast<std::size_t>(r.Int(0, sizeof f)));
    return record;
}

void Configure(CRandom& r, IMevoAudioConverter4& c)
{
    c.SetQuality(r.Int(-1, 4));
    c.SetFilter(r.Bool(), r.Int(-1, 4));
    std::vector<BYTE> from = MakeFormat(r, r.Pick(kInputKinds));
    std::vector<BYTE> to = MakeFormat(r, r.Pick(kOutputKinds));
    c.SetFormats(static_cast<LONG>(from.size()), from.data(), static_cast<LONG>(to.size()), to.data());
    for (long i = r.Int(0, 12); i > 0; --i) {
        const double a = r.AnyDouble();
        const double b = r.Real(-100.0, 100.0);
        switch (r.Int(0, 11)) {
        case 0: c.SetAudioDuration(r.Real(-1.0, 60.0)); break;
        case 1: c.SetDeclickSize(r.Int(-2, 1 << 16)); break;
        case 2: c.SetDeclicks(r.Bool(), r.Bool()); break;
        case 3: c.SetFadeIn(b, r.Int(-1, 5), a); break;
        case 4: c.SetFadeOut(b, r.Int(-1, 5), a); break;
        case 5: c.SetVolume(a); break;
        case 6: c.SetVolumeLR_dB(b, a); break;
        case 7: c.SetVolumeLRMix(a, b, b, a); break;
        case 8: c.SetVolumeMix(a, r.Int(-1, 4)); break;
        case 9: c.SetDC(b / 100.0, a); break;
        case 10: c.SetResamplerLength(r.Int(0, 1100)); break;
        default: c.SetResamplerRatio(r.Real(-0.5, 2.5)); break;
        }
    }
    c.Reset();
}

TEST(RandomConfigurations, NoCallWritesPastItsCapacity)
{
    // Blocks converted with S_OK: most configurations must be accepted ones,
    // or the test would only see refusals.
    int converted = 0;
    for (std::uint64_t seed = 1; seed <= 600; ++seed) {
        SCOPED_TRACE(seed);
        CRandom r(seed);
        ComPtr<IMevoAudioConverter4> c;
        ASSERT_EQ(mevo::CreateComObject<CMevoAudioConverter>(nullptr, IID_PPV_ARGS(&c)), S_OK);
        Configure(r, *c.Get());
        for (long blocks = r.Int(0, 6); blocks > 0; --blocks) {
            std::vector<BYTE> block = r.Bytes(static_cast<std::size_t>(r.Int(1, 4096)));
            const auto n = static_cast<LONG>(block.size());
            if (r.OneIn(4)) {
                c->Analyze(n, block.data());
                continue;
            }
            LONG capacity = 0;
            if (FAILED(c->InOutBufferSize(n, &capacity))) capacity = r.Int(0, 64);
            CGuardedBuffer out(std::min(capacity, kMaxCapacity));
            LONG written = -1;
            const HRESULT hr = c->Convert(n, block.data(), out.Capacity(), out.Data(), &written);
            ASSERT_TRUE(out.GuardIntact());
            if (SUCCEEDED(hr)) {
                ASSERT_TRUE(written >= 0 && written <= out.Capacity()) << written;
                ++converted;
            }
        }
        LONG flush = 0;
        BYTE probe = 0;
        if (SUCCEEDED(c->Stop(0, &probe, &flush))) {
            CGuardedBuffer out(std::clamp<LONG>(flush, 0, kMaxCapacity));
            LONG written = -1;
            const HRESULT hr = c->Stop(out.Capacity(), out.Data(), &written);
            ASSERT_TRUE(out.GuardIntact());
            if (SUCCEEDED(hr)) {
                ASSERT_TRUE(written >= 0 && written <= out.Capacity()) << written;
            }
        }
        c->AnalyzeFinish();
        double v[11];
        c->GetAudioStats(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10]);
        c->GetLevelStats_dB(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    }
    EXPECT_GT(converted, 200);
}

}  // namespace

// The converter driven by the input: the formats, the settings, the rate
// pair and the block sizes all come from it. Every call must end in a result
// or an error code, and none may write past the capacity it announced: the
// output buffers are exactly that large, so a write beyond is a sanitizer
// report, and a reported size beyond it aborts.
#include "converter/audio_converter.h"

#include <mevoaudec/com_ptr.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace {

// Capacities above this (a rate raised a millionfold) are not asked for.
constexpr LONG kMaxCapacity = 16 << 20;

constexpr DWORD kRates[] = {4000, 8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 192000};

// Mostly formats the converter takes, sometimes any field at all.
WAVEFORMATEX TakeFormat(FuzzedDataProvider& in)
{
    struct SKind {
        WORD tag, bits;
    };
    static constexpr SKind kKinds[] = {{WAVE_FORMAT_PCM, 8},   {WAVE_FORMAT_PCM, 16},        {WAVE_FORMAT_PCM, 20},
                                       {WAVE_FORMAT_PCM, 24},  {WAVE_FORMAT_PCM, 32},        {WAVE_FORMAT_IEEE_FLOAT, 32},
                                       {WAVE_FORMAT_ALAW, 8},  {WAVE_FORMAT_MULAW, 8}};
    WAVEFORMATEX f{};
    if (in.ConsumeIntegralInRange(0, 15) == 0) {
        f.wFormatTag = in.ConsumeIntegral<WORD>();
        f.nChannels = in.ConsumeIntegral<WORD>();
        f.nSamplesPerSec = in.ConsumeIntegral<DWORD>();
        f.nAvgBytesPerSec = in.ConsumeIntegral<DWORD>();
        f.nBlockAlign = in.ConsumeIntegral<WORD>();
        f.wBitsPerSample = in.ConsumeIntegral<WORD>();
        f.cbSize = in.ConsumeIntegral<WORD>();
        return f;
    }
    const SKind kind = kKinds[in.ConsumeIntegralInRange<size_t>(0, std::size(kKinds) - 1)];
    f.wFormatTag = kind.tag;
    f.wBitsPerSample = kind.bits;
    f.nChannels = static_cast<WORD>(in.ConsumeIntegralInRange(1, 2));
    f.nSamplesPerSec = in.ConsumeBool() ? kRates[in.ConsumeIntegralInRange<size_t>(0, std::size(kRates) - 1)]
                                        : in.ConsumeIntegral<DWORD>();
    f.nBlockAlign = static_cast<WORD>(f.nChannels * ((kind.bits + 7) / 8));
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    return f;
}

void Check(bool bHolds)
{
    if (!bHolds) std::abort();
}

// One Convert of the next bytes, into exactly the capacity asked for.
void ConvertBlock(IMevoAudioConverter4& c, FuzzedDataProvider& in)
{
    std::vector<BYTE> block = in.ConsumeBytes<BYTE>(in.ConsumeIntegralInRange<size_t>(0, 1 << 16));
    const LONG n = static_cast<LONG>(block.size());
    LONG capacity = -1;
    if (FAILED(c.InOutBufferSize(n, &capacity))) return;
    Check(capacity >= 0);
    if (capacity > kMaxCapacity) return;
    std::vector<BYTE> out(static_cast<size_t>(capacity));
    LONG produced = -1;
    if (SUCCEEDED(c.Convert(n, block.data(), capacity, out.data(), &produced))) Check(produced >= 0 && produced <= capacity);
}

void StopStream(IMevoAudioConverter4& c)
{
    BYTE probe = 0;
    LONG capacity = -1;
    if (FAILED(c.Stop(0, &probe, &capacity)) || capacity <= 0 || capacity > kMaxCapacity) return;
    std::vector<BYTE> out(static_cast<size_t>(capacity));
    LONG produced = -1;
    if (SUCCEEDED(c.Stop(capacity, out.data(), &produced))) Check(produced >= 0 && produced <= capacity);
}

void AnalyzeBlock(IMevoAudioConverter4& c, FuzzedDataProvider& in)
{
    std::vector<BYTE> block = in.ConsumeBytes<BYTE>(in.ConsumeIntegralInRange<size_t>(0, 1 << 16));
    c.Analyze(static_cast<LONG>(block.size()), block.data());
    if (in.ConsumeBool()) c.AnalyzeFinish();
    double v[11];
    c.GetAudioStats(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10]);
    c.GetLevelStats_dB(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
}

void SetFormats(IMevoAudioConverter4& c, FuzzedDataProvider& in)
{
    WAVEFORMATEX formats[2] = {TakeFormat(in), TakeFormat(in)};
    LONG sizes[2];
    for (LONG& size : sizes) size = in.ConsumeBool() ? 18 : in.ConsumeIntegralInRange<LONG>(0, 18);
    c.SetFormats(sizes[0], reinterpret_cast<BYTE*>(&formats[0]), sizes[1], reinterpret_cast<BYTE*>(&formats[1]));
}

// A setting with its values from the input; ratios, lengths and times
// either plain or any double.
void ChangeSetting(IMevoAudioConverter4& c, FuzzedDataProvider& in)
{
    auto value = [&](double lo, double hi) {
        return in.ConsumeBool() ? in.ConsumeFloatingPointInRange(lo, hi) : in.ConsumeFloatingPoint<double>();
    };
    auto small = [&](LONG lo, LONG hi) { return in.ConsumeIntegralInRange<LONG>(lo, hi); };
    switch (in.ConsumeIntegralInRange(0, 14)) {
    case 0: c.SetQuality(small(-1, 4)); break;
    case 1: c.SetFilter(small(0, 1), small(-1, 4)); break;
    case 2: c.SetAudioDuration(value(0.0, 10.0)); break;
    case 3: c.SetDeclickSize(small(-1, 4096)); break;
    case 4: c.SetDeclicks(small(0, 1), small(0, 1)); break;
    case 5: c.SetFadeIn(value(0.0, 5.0), small(-1, 2), value(0.0, 1.0)); break;
    case 6: c.SetFadeOut_dB(value(0.0, 5.0), small(-1, 2), value(-100.0, 0.0)); break;
    case 7: c.SetVolume(value(-4.0, 4.0)); break;
    case 8: c.SetVolumeLRMix(value(-2.0, 2.0), value(-2.0, 2.0), value(-2.0, 2.0), value(-2.0, 2.0)); break;
    case 9: c.SetVolumeMix_dB(value(-60.0, 12.0), small(-1, 4)); break;
    case 10: c.SetDC(value(-0.5, 0.5), value(-0.5, 0.5)); break;
    case 11: c.SetResamplerLength(small(-1, 1024)); break;
    case 12: c.SetResamplerRatio(value(0.1, 10.0)); break;
    case 13: c.Reset(); break;
    default: SetFormats(c, in); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    ComPtr<IMevoAudioConverter4> converter;
    if (FAILED(mevo::CreateComObject<CMevoAudioConverter>(nullptr, IID_PPV_ARGS(&converter)))) std::abort();
    IMevoAudioConverter4& c = *converter.Get();
    SetFormats(c, in);
    for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step) {
        switch (in.ConsumeIntegralInRange(0, 7)) {
        case 0:
        case 1:
        case 2: ConvertBlock(c, in); break;
        case 3: StopStream(c); break;
        case 4: AnalyzeBlock(c, in); break;
        default: ChangeSetting(c, in); break;
        }
    }
    return 0;
}

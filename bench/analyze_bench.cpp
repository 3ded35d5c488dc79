// Analyze throughput beside memcpy of the same bytes, and the cost of an
// active fade on Convert. Figures are in Mframes/s (frames of input per
// second, in millions).
#include "common/fill_wave_format.h"
#include "converter/audio_converter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// One chunk as the normaliser hands it over: 1 MiB of input.
constexpr size_t kChunkBytes = 1 << 20;

WAVEFORMATEX Format(WORD tag, WORD bits)
{
    WAVEFORMATEX f;
    mevo::FillWaveFormat(f, tag, 44100, 2, bits);
    return f;
}

const WAVEFORMATEX kPcm16 = Format(WAVE_FORMAT_PCM, 16);
const WAVEFORMATEX kFloat = Format(WAVE_FORMAT_IEEE_FLOAT, 32);

// Music-like input: two detuned tones with noise, at about -12 dBFS.
std::vector<BYTE> Signal(const WAVEFORMATEX& format)
{
    std::vector<BYTE> bytes(kChunkBytes);
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0.0, 0.02);
    const size_t samples = kChunkBytes / (format.wBitsPerSample / 8);
    for (size_t i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i / 2) / 44100.0;
        const double x = 0.15 * std::sin(2 * M_PI * 220.0 * t + (i % 2)) + 0.1 * std::sin(2 * M_PI * 1234.5 * t) +
                         noise(rng);
        if (format.wFormatTag == WAVE_FORMAT_PCM) {
            const auto s = static_cast<std::int16_t>(x * 32767.0);
            std::memcpy(&bytes[2 * i], &s, 2);
        } else {
            const auto f = static_cast<float>(x);
            std::memcpy(&bytes[4 * i], &f, 4);
        }
    }
    return bytes;
}

ComPtr<IMevoAudioConverter4> Converter(WAVEFORMATEX in, WAVEFORMATEX out)
{
    ComPtr<IMevoAudioConverter4> converter;
    mevo::CreateComObject<CMevoAudioConverter>(nullptr, IID_PPV_ARGS(&converter));
    converter->SetFormats(sizeof in, reinterpret_cast<BYTE*>(&in), sizeof out, reinterpret_cast<BYTE*>(&out));
    return converter;
}

void SetFramesRate(benchmark::State& state, const WAVEFORMATEX& format)
{
    const double frames = static_cast<double>(kChunkBytes / format.nBlockAlign);
    state.counters["Mframes"] =
        benchmark::Counter(frames * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_Memcpy(benchmark::State& state, const WAVEFORMATEX& format)
{
    const std::vector<BYTE> in = Signal(format);
    std::vector<BYTE> out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    SetFramesRate(state, format);
}

// Each chunk is measured as the start of a piece (Reset before it), as the
// measuring pass of a file begins; "_long" keeps accumulating, so its running
// sum is far from zero, as deep into a long file with a DC offset.
void BM_Analyze(benchmark::State& state, const WAVEFORMATEX& format, bool bLong)
{
    std::vector<BYTE> in = Signal(format);
    auto converter = Converter(format, kPcm16);
    converter->Reset();
    for (auto _ : state) {
        if (!bLong) converter->Reset();
        converter->Analyze(static_cast<LONG>(in.size()), in.data());
    }
    SetFramesRate(state, format);
}

// 16-bit stereo to 16-bit stereo at a gain of 0.8 (or resampled to 48 kHz),
// with or without a fade covering every converted frame.
void BM_Convert(benchmark::State& state, LONG fadeType, DWORD outRate)
{
    std::vector<BYTE> in = Signal(kPcm16);
    WAVEFORMATEX out = kPcm16;
    out.nSamplesPerSec = outRate;
    out.nAvgBytesPerSec = outRate * out.nBlockAlign;
    auto converter = Converter(kPcm16, out);
    LONG capacity = 0;
    converter->InOutBufferSize(static_cast<LONG>(in.size()), &capacity);
    std::vector<BYTE> output(static_cast<size_t>(capacity));
    converter->SetVolume(0.8);
    // Each pass is a whole piece of about six seconds with a fade-in over
    // all of it, from its first frame to its last.
    const double seconds = static_cast<double>(in.size() / kPcm16.nBlockAlign) / kPcm16.nSamplesPerSec;
    converter->SetAudioDuration(seconds);
    if (fadeType >= 0) converter->SetFadeIn(seconds, fadeType, 0.0);
    for (auto _ : state) {
        converter->Reset();
        LONG written = 0;
        if (converter->Convert(static_cast<LONG>(in.size()), in.data(), capacity, output.data(), &written) != S_OK)
            state.SkipWithError("Convert failed");
        benchmark::DoNotOptimize(output.data());
    }
    SetFramesRate(state, kPcm16);
}

BENCHMARK_CAPTURE(BM_Memcpy, pcm16_stereo, kPcm16);
BENCHMARK_CAPTURE(BM_Analyze, pcm16_stereo, kPcm16, false);
BENCHMARK_CAPTURE(BM_Analyze, pcm16_stereo_long, kPcm16, true);
BENCHMARK_CAPTURE(BM_Memcpy, float_stereo, kFloat);
BENCHMARK_CAPTURE(BM_Analyze, float_stereo, kFloat, false);
BENCHMARK_CAPTURE(BM_Convert, no_fade, -1, 44100);
BENCHMARK_CAPTURE(BM_Convert, linear_fade, 0, 44100);
BENCHMARK_CAPTURE(BM_Convert, power_fade, 1, 44100);
BENCHMARK_CAPTURE(BM_Convert, resample_no_fade, -1, 48000);
BENCHMARK_CAPTURE(BM_Convert, resample_linear_fade, 0, 48000);
BENCHMARK_CAPTURE(BM_Convert, resample_power_fade, 1, 48000);

}  // namespace

BENCHMARK_MAIN();

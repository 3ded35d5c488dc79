// Convert throughput of the converter's equal-rate paths, in Mframes/s,
// beside memcpy of the same input bytes and beside libswresample's
// swr_convert doing the nearest conversion it has, all in one run. A summary
// table with the ratios follows the benchmark output; run it with
// --benchmark_repetitions=5 on a busy machine, the table keeps the best run
// (also with --benchmark_report_aggregates_only=true).
//
// Every buffer starts on a page, except where a case shifts the output:
// memcpy's string moves slow down tenfold on some processors when the output
// starts just past the input's offset within a page, as a host's buffers may.
//
// libswresample has no packed 24-bit and no G.711 sample format: its 24-bit
// peer reads the samples from 32-bit containers (S32 -> S16) and its mu-law
// peer is the 8-bit unsigned conversion (U8 -> S16).
#include <mevoaudec/wave_format.h>

#include "common/fill_wave_format.h"
#include "converter/audio_converter.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 16384;  // frames per call

struct Case {
    const char* name;
    WAVEFORMATEX in, out;
    double gain;  // applied with SetVolume; 1 keeps the mix neutral
    AVSampleFormat swrIn, swrOut;
    size_t outShift = 0;  // bytes past a page where the output starts
};

// Bytes starting nShift bytes past a page.
class CBuffer {
public:
    static constexpr std::uintptr_t kPage = 4096;
    CBuffer(size_t nBytes, size_t nShift) : m_bytes(nBytes + kPage + nShift)
    {
        const auto address = reinterpret_cast<std::uintptr_t>(m_bytes.data());
        m_data = m_bytes.data() + ((kPage - address % kPage) % kPage + nShift);
    }
    BYTE* Data() { return m_data; }

private:
    std::vector<BYTE> m_bytes;
    BYTE* m_data;
};

WAVEFORMATEX Format(WORD tag, int channels, int bits)
{
    WAVEFORMATEX f;
    mevo::FillWaveFormat(f, tag, 48000, static_cast<WORD>(channels), static_cast<WORD>(bits));
    return f;
}

const Case kCases[] = {
    {"s16 stereo copy", Format(WAVE_FORMAT_PCM, 2, 16), Format(WAVE_FORMAT_PCM, 2, 16), 1.0, AV_SAMPLE_FMT_S16,
     AV_SAMPLE_FMT_S16},
    {"s16 stereo copy +16", Format(WAVE_FORMAT_PCM, 2, 16), Format(WAVE_FORMAT_PCM, 2, 16), 1.0, AV_SAMPLE_FMT_S16,
     AV_SAMPLE_FMT_S16, 16},
    {"s16 stereo gain", Format(WAVE_FORMAT_PCM, 2, 16), Format(WAVE_FORMAT_PCM, 2, 16), 0.5, AV_SAMPLE_FMT_S16,
     AV_SAMPLE_FMT_S16},
    {"s16 stereo->mono", Format(WAVE_FORMAT_PCM, 2, 16), Format(WAVE_FORMAT_PCM, 1, 16), 1.0, AV_SAMPLE_FMT_S16,
     AV_SAMPLE_FMT_S16},
    {"s24->s16 stereo", Format(WAVE_FORMAT_PCM, 2, 24), Format(WAVE_FORMAT_PCM, 2, 16), 1.0, AV_SAMPLE_FMT_S32,
     AV_SAMPLE_FMT_S16},
    {"f32->s16 stereo", Format(WAVE_FORMAT_IEEE_FLOAT, 2, 32), Format(WAVE_FORMAT_PCM, 2, 16), 1.0,
     AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_S16},
    {"s16->f32 stereo", Format(WAVE_FORMAT_PCM, 2, 16), Format(WAVE_FORMAT_IEEE_FLOAT, 2, 32), 1.0,
     AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_FLT},
    {"mulaw->s16 stereo", Format(WAVE_FORMAT_MULAW, 2, 8), Format(WAVE_FORMAT_PCM, 2, 16), 1.0, AV_SAMPLE_FMT_U8,
     AV_SAMPLE_FMT_S16},
};

CBuffer Input(size_t nBytes, bool bFloat)
{
    std::mt19937 random(7);
    CBuffer buffer(nBytes, 0);
    BYTE* bytes = buffer.Data();
    if (bFloat) {
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        for (size_t i = 0; i + 4 <= nBytes; i += 4) {
            const float v = value(random);
            std::memcpy(&bytes[i], &v, 4);
        }
    } else {
        for (size_t i = 0; i < nBytes; ++i) bytes[i] = static_cast<BYTE>(random());
    }
    return buffer;
}

void SetRate(benchmark::State& state)
{
    state.counters["Mframes/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFrames / 1e6, benchmark::Counter::kIsRate);
}

void Ours(benchmark::State& state, const Case& c)
{
    IMevoAudioConverter4* converter = nullptr;
    if (FAILED(mevo::CreateComObject<CMevoAudioConverter>(nullptr, IID_IMevoAudioConverter4,
                                                           reinterpret_cast<void**>(&converter)))) {
        state.SkipWithError("converter not created");
        return;
    }
    WAVEFORMATEX in = c.in, out = c.out;
    converter->SetFormats(18, reinterpret_cast<BYTE*>(&in), 18, reinterpret_cast<BYTE*>(&out));
    if (c.gain != 1.0) converter->SetVolume(c.gain);
    const LONG nIn = kFrames * c.in.nBlockAlign;
    auto input = Input(static_cast<size_t>(nIn), c.in.wFormatTag == WAVE_FORMAT_IEEE_FLOAT);
    LONG nCapacity = 0;
    converter->InOutBufferSize(nIn, &nCapacity);
    CBuffer output(static_cast<size_t>(nCapacity), c.outShift);
    for (auto _ : state) {
        LONG n = 0;
        converter->Convert(nIn, input.Data(), nCapacity, output.Data(), &n);
        benchmark::DoNotOptimize(output.Data());
        benchmark::ClobberMemory();
    }
    converter->Release();
    SetRate(state);
}

void Memcpy(benchmark::State& state, const Case& c)
{
    const size_t nIn = static_cast<size_t>(kFrames) * c.in.nBlockAlign;
    auto input = Input(nIn, false);
    CBuffer output(nIn, c.outShift);
    for (auto _ : state) {
        std::memcpy(output.Data(), input.Data(), nIn);
        benchmark::DoNotOptimize(output.Data());
        benchmark::ClobberMemory();
    }
    SetRate(state);
}

void Swr(benchmark::State& state, const Case& c)
{
    AVChannelLayout inLayout, outLayout;
    av_channel_layout_default(&inLayout, c.in.nChannels);
    av_channel_layout_default(&outLayout, c.out.nChannels);
    SwrContext* swr = nullptr;
    if (swr_alloc_set_opts2(&swr, &outLayout, c.swrOut, 48000, &inLayout, c.swrIn, 48000, 0, nullptr) < 0) {
        state.SkipWithError("swr_alloc_set_opts2 failed");
        return;
    }
    if (c.gain != 1.0) av_opt_set_double(swr, "rematrix_volume", c.gain, 0);
    if (swr_init(swr) < 0) {
        swr_free(&swr);
        state.SkipWithError("swr_init failed");
        return;
    }
    const size_t nInBytes = static_cast<size_t>(kFrames) * c.in.nChannels * av_get_bytes_per_sample(c.swrIn);
    auto input = Input(nInBytes, c.swrIn == AV_SAMPLE_FMT_FLT);
    CBuffer output(static_cast<size_t>(kFrames) * c.out.nChannels * av_get_bytes_per_sample(c.swrOut), c.outShift);
    const uint8_t* inPlanes[1] = {input.Data()};
    uint8_t* outPlanes[1] = {output.Data()};
    for (auto _ : state) {
        const int n = swr_convert(swr, outPlanes, kFrames, inPlanes, kFrames);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    swr_free(&swr);
    SetRate(state);
}

// Collects the best Mframes/s of each benchmark for the closing table (a
// shared machine slows single runs at random): the best repetition, or with
// aggregates only reported the "max" statistic every benchmark computes.
class CTableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            const auto it = run.counters.find("Mframes/s");
            const bool bSingle = run.run_type == Run::RT_Iteration;
            if (it == run.counters.end() || !(bSingle || run.aggregate_name == "max")) continue;
            double& best = m_rates[run.run_name.function_name];
            best = std::max(best, it->second.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Rows of the cases that ran; a figure missing from the run is "-".
    void PrintTable() const
    {
        std::printf("\n%-20s %12s %12s %12s %12s %10s\n", "Mframes/s", "ours", "memcpy", "swr_convert", "ours/memcpy",
                    "ours/swr");
        for (const auto& c : kCases) {
            const double ours = Rate("ours", c), copy = Rate("memcpy", c), swr = Rate("swr", c);
            if (ours == 0.0 && copy == 0.0 && swr == 0.0) continue;
            std::printf("%-20s %12s %12s %12s %12s %10s\n", c.name, Figure(ours, 1).c_str(), Figure(copy, 1).c_str(),
                        Figure(swr, 1).c_str(), Figure(copy > 0.0 ? ours / copy : 0.0, 2).c_str(),
                        Figure(swr > 0.0 ? ours / swr : 0.0, 2).c_str());
        }
    }

private:
    static std::string Figure(double value, int nDecimals)
    {
        if (!(value > 0.0)) return "-";
        char text[32];
        std::snprintf(text, sizeof text, "%.*f", nDecimals, value);
        return text;
    }

    double Rate(const char* impl, const Case& c) const
    {
        const auto it = m_rates.find(std::string(impl) + "/" + c.name);
        return it == m_rates.end() ? 0.0 : it->second;
    }
    std::map<std::string, double> m_rates;
};

double Max(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }

}  // namespace

int main(int argc, char** argv)
{
    for (const auto& c : kCases) {
        benchmark::RegisterBenchmark((std::string("ours/") + c.name).c_str(), Ours, c)->ComputeStatistics("max", Max);
        benchmark::RegisterBenchmark((std::string("memcpy/") + c.name).c_str(), Memcpy, c)->ComputeStatistics("max", Max);
        benchmark::RegisterBenchmark((std::string("swr/") + c.name).c_str(), Swr, c)->ComputeStatistics("max", Max);
    }
    benchmark::Initialize(&argc, argv);
    CTableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintTable();
    benchmark::Shutdown();
    return 0;
}

// Sample-rate conversion throughput, 16-bit stereo in and out, single
// thread, in output Mframes/s: the converter at each quality with the
// anti-aliasing filter on, beside libsoxr (each recipe), libsamplerate (its
// three sinc converters) and speexdsp (qualities 3, 5, 10) on the same input
// in the same run. Each line of the closing table also gives the engine's
// image rejection at 44100 -> 48000 (tones at 20% and 80% of the input
// Nyquist frequency) and alias rejection at 48000 -> 44100 (a tone at
// 23025 Hz), measured from sines on its float path.
//
// soxr runs without dither so that every engine does the same work;
// libsamplerate has only a float interface, so its timing includes the
// 16-bit <-> float conversions.
#include <mevoaudec/wave_format.h>

#include "common/fill_wave_format.h"
#include "converter/audio_converter.h"

#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soxr.h>
#include <speex/speex_resampler.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

// Frames here are stereo pairs, so one block is 8192 samples. BM_Resample feeds a block of this
// size on every call, and RunAllFloat cuts its longer signal into such blocks; both derive their
// output capacity from it, so a change here moves those buffers too.
constexpr long kBlockFrames = 4096;  // input frames per call
constexpr int kChannels = 2;

// One resampler of stereo frames; Run* gives the output frames.
class CEngine {
public:
    // Engines are owned and destroyed through unique_ptr<CEngine>, so the destructor must be
    // virtual for the derived classes to release their library handles.
    virtual ~CEngine() = default;
    // Both counts are frames, not samples or bytes, and pOut must have room for nCapacity *
    // kChannels samples. Successive calls continue one stream: an engine keeps its filter history
    // between them.
    virtual long Run16(const std::int16_t* pIn, long nFrames, std::int16_t* pOut, long nCapacity) = 0;
    virtual long RunFloat(const float* pIn, long nFrames, float* pOut, long nCapacity) = 0;
};

using EngineFactory = std::function<std::unique_ptr<CEngine>(bool bFloat, unsigned nIn, unsigned nOut)>;

// ---------------------------------------------------------------------------

WAVEFORMATEX StereoFormat(bool bFloat, unsigned nRate)
{
    WAVEFORMATEX f;
    mevo::FillWaveFormat(f, bFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM, nRate, kChannels, bFloat ? 32 : 16);
    return f;
}

class CMevoEngine final : public CEngine {
public:
    CMevoEngine(LONG nQuality, bool bFloat, unsigned nIn, unsigned nOut)
    {
        // The settings go in before SetFormats, and Reset comes last, so the first Convert starts
        // with quality, filter and formats in place.
        mevo::CreateComObject<CMevoAudioConverter>(nullptr, IID_IMevoAudioConverter4,
                                                   reinterpret_cast<void**>(&m_converter));
        m_converter->SetQuality(nQuality);
        m_converter->SetFilter(1, nQuality);
        WAVEFORMATEX in = StereoFormat(bFloat, nIn);
        WAVEFORMATEX out = StereoFormat(bFloat, nOut);
        // 18 is the byte size of a WAVEFORMATEX counting its cbSize field, passed once for each
        // format.
        m_converter->SetFormats(18, reinterpret_cast<BYTE*>(&in), 18, reinterpret_cast<BYTE*>(&out));
        m_converter->Reset();
        // Input and output differ only in rate, so this one size, 4 bytes for 16-bit stereo and 8
        // for float, turns the capacity into bytes and the bytes produced back into frames.
        m_nFrameBytes = out.nBlockAlign;
    }
    long Run16(const std::int16_t* pIn, long nFrames, std::int16_t* pOut, long nCapacity) override
    {
        // Convert counts bytes: a 16-bit stereo frame is 2 * 2 = 4 of them, a float one in
        // RunFloat 2 * 4 = 8. The engine must have been made with the matching bFloat, since Run
        // does not look at the sample type.
        return Run(pIn, nFrames * 4, pOut, nCapacity);
    }
    long RunFloat(const float* pIn, long nFrames, float* pOut, long nCapacity) override
    {
        return Run(pIn, nFrames * 8, pOut, nCapacity);
    }

private:
    long Run(const void* pIn, long nBytes, void* pOut, long nCapacity)
    {
        LONG produced = 0;
        // The interface takes a non-const input pointer, hence the const_cast. For 4096 frames of
        // 16-bit stereo it is given 16384 bytes.
        m_converter->Convert(static_cast<LONG>(nBytes), static_cast<BYTE*>(const_cast<void*>(pIn)),
                             static_cast<LONG>(nCapacity * m_nFrameBytes), static_cast<BYTE*>(pOut), &produced);
        return produced / m_nFrameBytes;
    }
    ComPtr<IMevoAudioConverter4> m_converter;
    LONG m_nFrameBytes = 4;
};

class CSoxrEngine final : public CEngine {
public:
    CSoxrEngine(unsigned long nRecipe, bool bFloat, unsigned nIn, unsigned nOut)
    {
        // The sample type is fixed at creation, interleaved on both sides. That lets Run16 and
        // RunFloat share one untyped Run, and means a caller may use only the one matching bFloat.
        soxr_io_spec_t io = soxr_io_spec(bFloat ? SOXR_FLOAT32_I : SOXR_INT16_I, bFloat ? SOXR_FLOAT32_I : SOXR_INT16_I);
        io.flags |= SOXR_NO_DITHER;
        const soxr_quality_spec_t quality = soxr_quality_spec(nRecipe, 0);
        // One thread, to keep the comparison single-threaded.
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        soxr_error_t error = nullptr;
        m_soxr = soxr_create(nIn, nOut, kChannels, &error, &io, &quality, &runtime);
    }
    ~CSoxrEngine() override { soxr_delete(m_soxr); }
    long Run16(const std::int16_t* pIn, long nFrames, std::int16_t* pOut, long nCapacity) override
    {
        return Run(pIn, nFrames, pOut, nCapacity);
    }
    long RunFloat(const float* pIn, long nFrames, float* pOut, long nCapacity) override
    {
        return Run(pIn, nFrames, pOut, nCapacity);
    }

private:
    long Run(const void* pIn, long nFrames, void* pOut, long nCapacity)
    {
        std::size_t used = 0;
        std::size_t done = 0;
        // soxr counts samples per channel, which are frames here, so neither the lengths nor the
        // result need scaling by kChannels.
        soxr_process(m_soxr, pIn, static_cast<std::size_t>(nFrames), &used, pOut, static_cast<std::size_t>(nCapacity),
                     &done);
        return static_cast<long>(done);
    }
    soxr_t m_soxr = nullptr;
};

class CSrcEngine final : public CEngine {
public:
    // libsamplerate wants output rate over input rate: 48000 / 44100 is about 1.088. The state
    // itself is made without rates, so RunFloat passes the ratio with every call.
    CSrcEngine(int nType, unsigned nIn, unsigned nOut) : m_dRatio(static_cast<double>(nOut) / nIn)
    {
        int error = 0;
        m_state = src_new(nType, kChannels, &error);
    }
    ~CSrcEngine() override { src_delete(m_state); }
    long Run16(const std::int16_t* pIn, long nFrames, std::int16_t* pOut, long nCapacity) override
    {
        // With equal block sizes these resizes allocate on the first call only; later blocks reuse
        // the buffers, so the timing holds the conversions but no repeated allocation.
        m_in.resize(static_cast<std::size_t>(nFrames) * kChannels);
        m_out.resize(static_cast<std::size_t>(nCapacity) * kChannels);
        src_short_to_float_array(pIn, m_in.data(), static_cast<int>(m_in.size()));
        const long produced = RunFloat(m_in.data(), nFrames, m_out.data(), nCapacity);
        // The array helpers count samples, so the frames produced are multiplied by the channels;
        // the rest of m_out, up to the capacity, is left unconverted.
        src_float_to_short_array(m_out.data(), pOut, static_cast<int>(produced * kChannels));
        return produced;
    }
    long RunFloat(const float* pIn, long nFrames, float* pOut, long nCapacity) override
    {
        // Zeroing the struct leaves end_of_input at 0, which tells the library that more blocks
        // follow and that it must keep its history.
        SRC_DATA data{};
        data.data_in = pIn;
        data.data_out = pOut;
        data.input_frames = nFrames;
        data.output_frames = nCapacity;
        data.src_ratio = m_dRatio;
        src_process(m_state, &data);
        return data.output_frames_gen;
    }

private:
    SRC_STATE* m_state = nullptr;
    double m_dRatio;
    std::vector<float> m_in;
    std::vector<float> m_out;
};

class CSpeexEngine final : public CEngine {
public:
    CSpeexEngine(int nQuality, unsigned nIn, unsigned nOut)
    {
        int error = 0;
        m_state = speex_resampler_init(kChannels, nIn, nOut, nQuality, &error);
        // Drops the zeros that the filter's delay would otherwise put at the start of the output.
        speex_resampler_skip_zeros(m_state);
    }
    ~CSpeexEngine() override { speex_resampler_destroy(m_state); }
    long Run16(const std::int16_t* pIn, long nFrames, std::int16_t* pOut, long nCapacity) override
    {
        // These are in-out arguments: they enter as the frames available and the room for output,
        // and return as the frames consumed and written. The returned value of out is therefore
        // the result.
        spx_uint32_t in = static_cast<spx_uint32_t>(nFrames);
        spx_uint32_t out = static_cast<spx_uint32_t>(nCapacity);
        speex_resampler_process_interleaved_int(m_state, pIn, &in, pOut, &out);
        return static_cast<long>(out);
    }
    long RunFloat(const float* pIn, long nFrames, float* pOut, long nCapacity) override
    {
        spx_uint32_t in = static_cast<spx_uint32_t>(nFrames);
        spx_uint32_t out = static_cast<spx_uint32_t>(nCapacity);
        speex_resampler_process_interleaved_float(m_state, pIn, &in, pOut, &out);
        return static_cast<long>(out);
    }

private:
    SpeexResamplerState* m_state = nullptr;
};

// The name is also the key by which main finds an engine's rate, and the peer names in its goals
// must match it exactly. Each call of make gives a fresh engine, so no filter history passes from
// one measurement to the next.
struct SEngineEntry {
    std::string name;
    EngineFactory make;
};

std::vector<SEngineEntry> Engines()
{
    std::vector<SEngineEntry> list;
    const char* qualities[] = {"fast", "default", "medium", "high"};
    // These four entries must stay first and in order of quality, because main uses a quality
    // number as an index into this list. q is captured by value since the factory outlives the
    // loop.
    for (LONG q = 0; q < 4; ++q)
        list.push_back({std::string("mevo q") + std::to_string(q) + " " + qualities[q],
                        [q](bool f, unsigned i, unsigned o) { return std::make_unique<CMevoEngine>(q, f, i, o); }});
    const std::pair<const char*, unsigned long> recipes[] = {
        {"QQ", SOXR_QQ}, {"LQ", SOXR_LQ}, {"MQ", SOXR_MQ}, {"HQ", SOXR_HQ}, {"VHQ", SOXR_VHQ}};
    for (const auto& [name, recipe] : recipes)
        list.push_back({std::string("soxr ") + name, [recipe = recipe](bool f, unsigned i, unsigned o) {
                            return std::make_unique<CSoxrEngine>(recipe, f, i, o);
                        }});
    const std::pair<const char*, int> sincs[] = {
        {"fastest", SRC_SINC_FASTEST}, {"medium", SRC_SINC_MEDIUM_QUALITY}, {"best", SRC_SINC_BEST_QUALITY}};
    // The float flag goes unused here and for speexdsp: one state of either library serves both
    // Run16 and RunFloat.
    for (const auto& [name, type] : sincs)
        list.push_back({std::string("samplerate ") + name,
                        [type = type](bool, unsigned i, unsigned o) { return std::make_unique<CSrcEngine>(type, i, o); }});
    for (int q : {3, 5, 10})
        list.push_back({std::string("speexdsp q") + std::to_string(q),
                        [q](bool, unsigned i, unsigned o) { return std::make_unique<CSpeexEngine>(q, i, o); }});
    return list;
}

// ---------------------------------------------------------------------------
// Rejection from sines, on the float path.

std::vector<float> RunAllFloat(CEngine& engine, const std::vector<float>& in, double dRatio)
{
    const long frames = static_cast<long>(in.size()) / kChannels;
    // Room for a block at the new rate plus slack for output an engine held back earlier: at 44100
    // -> 48000, 4458 + 8192 = 12650 frames.
    const long capacity = static_cast<long>(kBlockFrames * dRatio) + 8192;
    std::vector<float> block(static_cast<std::size_t>(capacity) * kChannels);
    std::vector<float> out;
    for (long at = 0; at < frames; at += kBlockFrames) {
        // The last block may be short: 96000 frames make 23 full blocks and one of 1792. The
        // engine is not drained afterwards, so the output lacks what its filter still holds; the
        // callers measure only the middle half.
        const long n = std::min(kBlockFrames, frames - at);
        const long got = engine.RunFloat(&in[static_cast<std::size_t>(at) * kChannels], n, block.data(), capacity);
        out.insert(out.end(), block.begin(), block.begin() + got * kChannels);
    }
    return out;
}

std::vector<float> StereoSine(long nFrames, double dFreq)
{
    // dFreq is in cycles per frame, that is, the tone's frequency over the sample rate.
    // AliasRejectionDb relies on the amplitude of 0.5 as its reference.
    std::vector<float> v(static_cast<std::size_t>(nFrames) * kChannels);
    for (long n = 0; n < nFrames; ++n)
        v[2 * n] = v[2 * n + 1] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * dFreq * n));
    return v;
}

// What is left beside a least-squares fitted sine, in dB against it, over
// the middle half of the left channel.
double ResidualDb(const std::vector<float>& y, double dFreq)
{
    const std::size_t frames = y.size() / kChannels;
    // Leaving out a quarter at each end keeps the filter's start-up and the cut-off end out of the
    // figure.
    const std::size_t from = frames / 4;
    const std::size_t to = frames - frames / 4;
    double cc = 0, ss = 0, cs = 0, yc = 0, ys = 0;
    for (std::size_t n = from; n < to; ++n) {
        const double c = std::cos(2 * std::numbers::pi * dFreq * n);
        const double s = std::sin(2 * std::numbers::pi * dFreq * n);
        cc += c * c, ss += s * s, cs += c * s, yc += y[2 * n] * c, ys += y[2 * n] * s;
    }
    // Solves the 2x2 normal equations for y = a * cos + b * sin by Cramer's rule. Fitting both
    // terms absorbs any delay and gain of the engine, so neither counts as error. dFreq must lie
    // strictly between 0 and 0.5, or the sine terms vanish and det is 0.
    const double det = cc * ss - cs * cs;
    const double a = (yc * ss - ys * cs) / det;
    const double b = (ys * cc - yc * cs) / det;
    double residual = 0;
    for (std::size_t n = from; n < to; ++n) {
        const double e = y[2 * n] - a * std::cos(2 * std::numbers::pi * dFreq * n) -
                         b * std::sin(2 * std::numbers::pi * dFreq * n);
        residual += e * e;
    }
    const double amplitude = std::hypot(a, b);
    // A sine's RMS is its amplitude over the square root of 2. An amplitude of 0.5 (RMS 0.354)
    // with a residual RMS of 0.00000354 gives -100 dB.
    return 20 * std::log10(std::sqrt(residual / static_cast<double>(to - from)) / (amplitude / std::sqrt(2.0)));
}

// Image rejection at 44100 -> 48000: a tone at the given fraction of the
// input Nyquist frequency, everything beside it counted as images.
double ImageRejectionDb(const EngineFactory& make, double dFraction)
{
    // Fractions 0.2 and 0.8 give 4410 and 17640 Hz. An image of the latter lies at 44100 - 17640 =
    // 26460 Hz and folds to 21540 Hz at the output rate.
    const double tone = dFraction * 22050;
    auto engine = make(true, 44100, 48000);
    // The same tone is tone / 44100 cycles per frame going in and tone / 48000 coming out, so the
    // fit needs the output rate.
    const std::vector<float> out = RunAllFloat(*engine, StereoSine(96000, tone / 44100), 48000.0 / 44100);
    return -ResidualDb(out, tone / 48000);
}

// Alias rejection at 48000 -> 44100: a tone between the two Nyquist
// frequencies must not come through.
double AliasRejectionDb(const EngineFactory& make)
{
    // Midway between the Nyquist frequencies 22050 and 24000 Hz. Whatever leaks through folds to
    // 44100 - 23025 = 21075 Hz.
    const double tone = 23025.0;
    auto engine = make(true, 48000, 44100);
    const std::vector<float> out = RunAllFloat(*engine, StereoSine(96000, tone / 48000), 44100.0 / 48000);
    double power = 0;
    const std::size_t from = out.size() / 4;
    const std::size_t to = out.size() - out.size() / 4;
    for (std::size_t i = from; i < to; ++i) power += double(out[i]) * out[i];
    // Ideally nothing is left to fit, so the RMS of the whole output is taken and compared with
    // the input tone's. The tiny term keeps the logarithm finite when the output is pure silence.
    const double rms = std::sqrt(power / static_cast<double>(to - from)) + 1e-30;
    return 20 * std::log10((0.5 / std::sqrt(2.0)) / rms);
}

// ---------------------------------------------------------------------------

std::vector<std::int16_t> Program(long nFrames)
{
    // A few tones and some noise, well inside the 16-bit range.
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 600.0);
    std::vector<std::int16_t> v(static_cast<std::size_t>(nFrames) * kChannels);
    // The tones peak at 13000 at most, which leaves about 33 standard deviations of the noise
    // before a sample would overflow. The fixed seed gives each engine the same input, and the
    // phase c makes the two channels differ.
    for (long n = 0; n < nFrames; ++n)
        for (int c = 0; c < kChannels; ++c)
            v[static_cast<std::size_t>(n) * kChannels + c] = static_cast<std::int16_t>(
                6000 * std::sin(0.031 * n + c) + 4000 * std::sin(0.57 * n) + 3000 * std::sin(2.1 * n) + noise(random));
    return v;
}

void BM_Resample(benchmark::State& state, EngineFactory make, unsigned nIn, unsigned nOut)
{
    const std::vector<std::int16_t> input = Program(kBlockFrames);
    const long capacity = static_cast<long>(kBlockFrames * double(nOut) / nIn) + 4096;
    std::vector<std::int16_t> output(static_cast<std::size_t>(capacity) * kChannels);
    // Built outside the timed loop, so filter design is not measured. The loop then streams the
    // same block again and again through this one engine.
    auto engine = make(false, nIn, nOut);
    double produced = 0;
    for (auto _ : state) {
        // Summed from what each call returns, because the count can vary: 4096 frames at 44100 ->
        // 48000 come to 4458.2 on average.
        produced += static_cast<double>(engine->Run16(input.data(), kBlockFrames, output.data(), capacity));
        benchmark::DoNotOptimize(output.data());
    }
    state.counters["Mframes/s"] = benchmark::Counter(produced / 1e6, benchmark::Counter::kIsRate);
}

// Gathers each run's rate for the closing table.
class CTableReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> rates;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            auto it = run.counters.find("Mframes/s");
            // The library has already divided the counter by the time when it reports, so this is
            // a rate. Runs of the same name overwrite each other and the last one stays.
            if (it != run.counters.end()) rates[run.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

const char* const kDirections[] = {"44100->48000", "48000->44100"};

// Registration and lookup both build the name here; if they differed, the rate would not be found
// and would read as 0.
std::string BenchName(const std::string& engine, int nDirection) { return engine + "/" + kDirections[nDirection]; }

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<SEngineEntry> engines = Engines();
    for (const SEngineEntry& e : engines) {
        benchmark::RegisterBenchmark(BenchName(e.name, 0).c_str(), BM_Resample, e.make, 44100u, 48000u);
        benchmark::RegisterBenchmark(BenchName(e.name, 1).c_str(), BM_Resample, e.make, 48000u, 44100u);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    CTableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // An engine left out of the run gives 0, which the table prints as it is and ratio turns into
    // a dash.
    const auto rate = [&](const std::string& name, int d) {
        auto it = reporter.rates.find(BenchName(name, d));
        return it == reporter.rates.end() ? 0.0 : it->second;
    };
    std::printf("\n%-22s %14s %14s %13s %13s %10s\n", "engine (16-bit stereo)", "44.1->48 Mf/s", "48->44.1 Mf/s",
                "image dB 20%", "image dB 80%", "alias dB");
    // The rejection figures are measured here, after the timed runs, and also for engines that the
    // filter left out.
    for (const SEngineEntry& e : engines) {
        std::printf("%-22s %14.1f %14.1f %13.1f %13.1f %10.1f\n", e.name.c_str(), rate(e.name, 0), rate(e.name, 1),
                    ImageRejectionDb(e.make, 0.2), ImageRejectionDb(e.make, 0.8), AliasRejectionDb(e.make));
    }
    std::printf("\nratios (both directions): ");
    // Each pair is a quality, used as an index into engines, and the name of the peer it is held
    // against. A ratio above 1 means the converter gave more output frames per second than that
    // peer.
    const std::pair<int, const char*> goals[] = {{0, "soxr QQ"}, {1, "soxr QQ"}, {2, "soxr MQ"}, {3, "soxr HQ"}};
    // A pair left out by --benchmark_filter has no ratio.
    const auto ratio = [&](const std::string& ours, const char* peer, int d) {
        const double a = rate(ours, d);
        const double b = rate(peer, d);
        if (a <= 0 || b <= 0) return std::string("-");
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", a / b);
        return std::string(text);
    };
    for (const auto& [q, peer] : goals) {
        const std::string ours = engines[static_cast<std::size_t>(q)].name;
        std::printf("q%d/%s %s, %s; ", q, peer, ratio(ours, peer, 0).c_str(), ratio(ours, peer, 1).c_str());
    }
    std::printf("\n");
    benchmark::Shutdown();
    return 0;
}

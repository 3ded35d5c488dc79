/*
 * Measures the levels and loudness of a list of audio files on several threads. AnalyzeFiles lets
 * its workers draw paths from a shared counter, and AnalyzeFile turns whatever goes wrong with one
 * file into an error in that file's result. Measure feeds the same chunks to two converters, one
 * for levels and one for loudness, and reads their figures after the last chunk.
 */
#include "file_analysis.h"

#include <mevoaudec/mevoaudec.h>

#include "failure.h"
#include "progress_bar.h"
#include "wave_source.h"

#include <sched.h>
#include <sys/stat.h>

#include <atomic>
#include <future>
#include <thread>

namespace mevo::cli {
namespace {

constexpr double kSilenceDb = -999;  // the converter's floor

ComPtr<IMevoAudioConverter4> FloatConverter(CWaveSource& source)
{
    ComPtr<IMevoAudioConverter4> converter;
    Check(CoCreateInstance(CLSID_MevoAudioConverter, nullptr, CLSCTX_ALL, &converter), source.Path(),
          "the audio converter cannot be created");
    const WAVEFORMATEX& in = source.Format();
    // The output keeps the source's rate and channel count and changes only the sample type:
    // stereo at 44100 Hz gives an align of 8 and 352800 bytes per second.
    WORD align = WORD(4 * in.nChannels);
    WAVEFORMATEX out{WAVE_FORMAT_IEEE_FLOAT, in.nChannels, in.nSamplesPerSec, in.nSamplesPerSec * align, align, 32, 0};
    Check(converter->SetFormats(LONG(source.FormatBytes().size()), source.FormatBytes().data(), LONG(sizeof out),
                                reinterpret_cast<BYTE*>(&out)), converter.Get(),
          source.Path(),
          "the converter does not take " + DescribeSampleType(in) + " with " + std::to_string(in.nChannels) +
              (in.nChannels == 1 ? " channel" : " channels"));
    return converter;
}

// The meter behind a converter; a note instead when none can be had.
ComPtr<IMevoAudioConverter4> LoudnessConverter(CWaveSource& source, std::string& note)
{
    ComPtr<IMevoAudioConverter4> converter = FloatConverter(source);
    // A refused meter does not fail the file: the null return makes Measure go on with the levels
    // alone, and the note says why.
    if (HRESULT hr = converter->SetUseBS1770(1); FAILED(hr)) {
        note = "loudness not measured: " + DescribeResult(hr);
        return nullptr;
    }
    return converter;
}

void ReadLevels(IMevoAudioConverter4* stats, FileAnalysis& result)
{
    double norm = 1, dc[2] = {}, unused = 0;
    double peak[2] = {kSilenceDb, kSilenceDb}, mean[2] = {kSilenceDb, kSilenceDb}, rms[2] = {kSilenceDb, kSilenceDb};
    Check(stats->GetAudioStats(&norm, &unused, &unused, &unused, &unused, &dc[0], &unused, &unused, &unused, &unused,
                               &dc[1]), stats,
          result.path, "the level statistics cannot be read");
    Check(stats->GetLevelStats_dB(&peak[0], &mean[0], &rms[0], &peak[1], &mean[1], &rms[1]), stats, result.path,
          "the level statistics cannot be read");
    // The calls report on two channels, so further ones get no entry. Dividing by norm and the
    // frame count makes dc a mean per frame: 882 with norm 1 over 441000 frames is 0.002. Measure
    // returns early on zero frames, which keeps this division valid.
    for (WORD c = 0; c < result.format.nChannels && c < 2; ++c)
        result.channels.push_back({peak[c], mean[c], rms[c], dc[c] / norm / double(result.frames)});
}

void Measure(const std::string& path, bool splitWork, CProgressBar* progress, FileAnalysis& result)
{
    CWaveSource source(path);
    result.warning = source.CutShort();
    result.format = source.Format();
    result.frames = source.Frames();
    result.seconds = source.Seconds();
    if (result.frames == 0) {
        result.loudnessNote = "no audio";
        return;
    }
    ComPtr<IMevoAudioConverter4> stats = FloatConverter(source);
    ComPtr<IMevoAudioConverter4> loudness = LoudnessConverter(source, result.loudnessNote);

    std::vector<BYTE> chunk;
    for (LONG i = 0; i < source.ChunkCount(); ++i) {
        source.ReadChunk(i, chunk);
        if (chunk.empty()) continue;
        LONG size = LONG(chunk.size());
        // Declared inside the loop so that, if the level check throws, the future's destructor
        // waits for the task while chunk and loudness still exist.
        std::future<HRESULT> side;
        if (loudness && splitWork)
            side = std::async(std::launch::async, [&] { return loudness->Analyze(size, chunk.data()); });
        Check(stats->Analyze(size, chunk.data()), stats.Get(), path, "measuring the levels failed");
        // Waiting here also keeps the next ReadChunk from refilling chunk while the side task uses
        // it.
        if (loudness) Check(side.valid() ? side.get() : loudness->Analyze(size, chunk.data()), loudness.Get(), path,
                            "measuring the loudness failed");
        if (progress) progress->Advance(chunk.size());
    }
    Check(stats->AnalyzeFinish(), stats.Get(), path, "measuring the levels failed");
    ReadLevels(stats.Get(), result);

    if (!loudness) return;
    ComPtr<IUnknown> calculator;
    ComPtr<ILoudnessMeter> meter;
    Check(loudness->GetBS1770LoudnessCalculator(&calculator), loudness.Get(), path,
          "the loudness meter cannot be reached");
    Check(calculator ? ComPtr<IUnknown>(calculator).As(meter) : E_UNEXPECTED, path,
          "the loudness meter cannot be reached");
    double lufs = -23.0;
    HRESULT hr = meter->GetLoudness(&lufs);
    Check(hr, meter.Get(), path, "reading the loudness failed");
    // Success codes other than S_OK mean there is no figure, so the starting value of lufs is not
    // reported.
    if (hr == S_OK) result.loudnessLufs = lufs;
    else result.loudnessNote = "below the -70 LUFS gate (silent or shorter than 0.4 s)";
}

// The cores this process may run on (taskset, cgroups), not all the machine has.
unsigned UsableCores()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    // hardware_concurrency may return 0 when it cannot tell, hence the floor of one.
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

// Exceptions must stop here, since one leaving a worker thread would end the process. Fields
// filled before the failure keep their values.
FileAnalysis AnalyzeFile(const std::string& path, bool splitWork, CProgressBar* progress)
{
    FileAnalysis result;
    result.path = path;
    try {
        Measure(path, splitWork, progress, result);
    } catch (const CFailure& failure) {
        result.error = failure.what();
        result.code = failure.Code();
    } catch (const std::exception& e) {
        result.error = path + ": " + e.what();
        result.code = kExitFileFailed;
    }
    return result;
}

std::vector<FileAnalysis> AnalyzeFiles(const std::vector<std::string>& paths)
{
    unsigned cores = UsableCores();
    // With 8 cores, 3 files get 3 workers and split work (6 <= 8), while 5 files get 5 workers
    // without it (10 > 8).
    std::size_t workers = std::min<std::size_t>(paths.size(), cores);
    // A file may take two cores (levels and loudness side by side) while
    // there are cores to spare.
    bool splitWork = paths.size() * 2 <= cores;

    std::uint64_t totalBytes = 0;
    for (const auto& path : paths) {
        struct stat st{};
        // A file that cannot be examined adds nothing to the total; its error appears when
        // AnalyzeFile opens it.
        if (::stat(path.c_str(), &st) == 0) totalBytes += std::uint64_t(st.st_size);
    }
    constexpr double kCdBytesPerSecond = 44100 * 4;  // for deciding whether a bar is worth showing
    CProgressBar progress("analyze", totalBytes, double(totalBytes) / kCdBytesPerSecond);

    // Sized before the threads start, so each worker writes its own element without a lock and
    // results keep the order of paths.
    std::vector<FileAnalysis> results(paths.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < paths.size();)
            results[i] = AnalyzeFile(paths[i], splitWork, &progress);
    };
    std::vector<std::thread> threads;
    // Counting starts at 1 because the calling thread is a worker too. For an empty list no thread
    // starts and work returns at once.
    for (std::size_t w = 1; w < workers; ++w) threads.emplace_back(work);
    work();
    for (auto& t : threads) t.join();
    return results;
}

}  // namespace mevo::cli

// The indexer's pass over 10-minute files made by lame (128 kbit/s CBR and
// -V 2), in the page cache: the reader and the scan from opening the file to
// the written index, beside a bare frame walker over the bytes read whole
// and beside read() of the same bytes. Then 64 MiB of random bytes and of
// 0xFF (a candidate at every byte) through the scan beside read(). Last, a
// pass over the first 1.5 MiB of the CBR file, and over 4 KiB more (a block
// more), with the reader limited to 512 KB/s: its time as a multiple of
// size / limit beside the bounds 0.9 and 2 and beside the limiter's own pacing.
#include "indexer/frame_index_file.h"
#include "indexer/index_scan.h"
#include "indexer/read_ahead_file.h"

#include <mevoaudec/bstr.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kThrottledBytes = 3 << 19;  // 1.5 MiB
constexpr LONG kThrottleLimit = 512;                // KB/s

struct SBenchFiles {
    std::string dir, cbr, vbr, random, allFF;
    SBenchFiles()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "mevo-index-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        dir = pattern;
        const std::string wav = dir + "/tone.wav";
        cbr = dir + "/cbr128.mp3";
        vbr = dir + "/vbrv2.mp3";
        const std::string make = "sox -n -r 44100 -c 2 -b 16 -D '" + wav + "' synth 600 pinknoise vol 0.3 && lame --quiet -b 128 '" +
                                 wav + "' '" + cbr + "' && lame --quiet -V 2 '" + wav + "' '" + vbr + "'";
        if (std::system(make.c_str()) != 0) std::abort();
        std::filesystem::remove(wav);
        random = dir + "/random.bin";
        allFF = dir + "/ff.bin";
        std::mt19937 generator(5);
        std::string bytes(64 << 20, '\0');
        for (char& b : bytes) b = static_cast<char>(generator());
        std::ofstream(random, std::ios::binary) << bytes;
        std::ofstream(allFF, std::ios::binary) << std::string(64 << 20, '\xFF');
    }
    ~SBenchFiles() { std::filesystem::remove_all(dir); }

    // The first bytes of the CBR file, made on first use.
    std::string CbrStart(std::uint64_t bytes) const
    {
        const std::string path = dir + "/cbr128-" + std::to_string(bytes) + ".mp3";
        if (!std::filesystem::exists(path)) {
            std::filesystem::copy_file(cbr, path);
            std::filesystem::resize_file(path, bytes);
        }
        return path;
    }
};

const SBenchFiles& Files()
{
    static const SBenchFiles files;
    return files;
}

std::vector<BYTE> ReadWhole(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::vector<BYTE> bytes(static_cast<std::size_t>(std::filesystem::file_size(path)));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return bytes;
}

// Opening the file through the index written: what a pass does, with the
// reader limited to limit KB/s when limit is above 0. The frames listed.
std::size_t PassOnce(benchmark::State& state, const std::string& path, LONG limit)
{
    mevo::CReadAheadFile reader;
    if (reader.Open(path, nullptr, true) != S_OK) state.SkipWithError("cannot open");
    reader.Limiter().ResetLimit(limit);
    mevo::FileInformation start;
    reader.FileInfo(start);
    const mevo::SIndexScanResult result = mevo::ScanIndexFrames(reader, mevo::ExamineAudioRange(mevo::Utf8ToUtf16(path)));
    if (!result.positions.empty()) {
        mevo::CFrameIndexFile::Write(path + ".mvm", path, start, mevo::IndexFormatOf(result), static_cast<DWORD>(result.positions.size()),
                                     result.positions.data());
    }
    return result.positions.size();
}

void Pass(benchmark::State& state, const std::string& path)
{
    for (auto _ : state) state.counters["frames"] = static_cast<double>(PassOnce(state, path, 0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(path)));
}

// The least a walker does: the header's length, the next header.
void Walker(benchmark::State& state, const std::string& path)
{
    std::size_t frames = 0;
    for (auto _ : state) {
        const std::vector<BYTE> bytes = ReadWhole(path);
        std::vector<DWORD> positions;
        for (std::size_t p = 0; p + 4 <= bytes.size();) {
            const std::uint32_t h = (std::uint32_t{bytes[p]} << 24) | (std::uint32_t{bytes[p + 1]} << 16) |
                                    (std::uint32_t{bytes[p + 2]} << 8) | bytes[p + 3];
            const std::optional<mevo::SIndexFrameHeader> header = mevo::ParseIndexFrameHeader(h);
            if (!header || bytes[p] != 0xFF) {
                ++p;
                continue;
            }
            positions.push_back(static_cast<DWORD>(p));
            p += static_cast<std::size_t>(header->frameLength);
        }
        frames = positions.size();
        benchmark::DoNotOptimize(positions.data());
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(path)));
}

void Read(benchmark::State& state, const std::string& path)
{
    for (auto _ : state) benchmark::DoNotOptimize(ReadWhole(path).data());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(path)));
}

void BM_PassThrottled(benchmark::State& state)
{
    const auto bytes = static_cast<std::uint64_t>(state.range(0));
    const std::string path = Files().CbrStart(bytes);
    const double limitBytes = kThrottleLimit * 1024.0;  // per second
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        state.counters["frames"] = static_cast<double>(PassOnce(state, path, kThrottleLimit));
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        state.counters["x_size/limit"] = seconds.count() * limitBytes / static_cast<double>(bytes);
    }
    // The limiter lets the first block through at once and paces the others,
    // each of which the scan reads.
    const std::uint64_t block = mevo::CReadAheadFile::kLimitedBlockSize;
    const std::uint64_t paced = (bytes + block - 1) / block - 1;
    state.counters["x_pacing"] = static_cast<double>(paced * block) / static_cast<double>(bytes);
    state.counters["low"] = 0.9;
    state.counters["high"] = 2.0;
}

void BM_PassCbr128(benchmark::State& s) { Pass(s, Files().cbr); }
void BM_WalkerCbr128(benchmark::State& s) { Walker(s, Files().cbr); }
void BM_ReadCbr128(benchmark::State& s) { Read(s, Files().cbr); }
void BM_PassVbrV2(benchmark::State& s) { Pass(s, Files().vbr); }
void BM_WalkerVbrV2(benchmark::State& s) { Walker(s, Files().vbr); }
void BM_ReadVbrV2(benchmark::State& s) { Read(s, Files().vbr); }
void BM_PassRandom64MiB(benchmark::State& s) { Pass(s, Files().random); }
void BM_ReadRandom64MiB(benchmark::State& s) { Read(s, Files().random); }
void BM_PassAllFF64MiB(benchmark::State& s) { Pass(s, Files().allFF); }
void BM_ReadAllFF64MiB(benchmark::State& s) { Read(s, Files().allFF); }

BENCHMARK(BM_PassCbr128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkerCbr128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCbr128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassVbrV2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkerVbrV2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadVbrV2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassRandom64MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRandom64MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassAllFF64MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAllFF64MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassThrottled)
    ->Arg(kThrottledBytes)
    ->Arg(kThrottledBytes + 4096)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();

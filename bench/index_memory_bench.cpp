// The memory an indexing pass takes beyond its reader's two blocks, per frame
// listed, over a 10-hour file: 60 copies of ten minutes of 128 kbit/s CBR
// made by lame without its Info frame (whose frame count would end the list
// with the first copy). Two figures: the heap's peak over what it held
// before the pass, counted by this program's operator new, and the growth
// of the peak resident set. The reader holds two blocks and reads a third
// while the scan is in the newer of them; the third counts as the pass's.
#include "indexer/frame_index_file.h"
#include "indexer/index_scan.h"
#include "indexer/read_ahead_file.h"

#include <mevoaudec/bstr.h>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

namespace {

std::atomic<std::int64_t> g_heapLive{0};
std::atomic<std::int64_t> g_heapPeak{0};

void* CountedAlloc(std::size_t size, std::size_t alignment = 0) noexcept
{
    // The reader's blocks are allocated aligned for huge pages: they count too.
    void* p = alignment > alignof(std::max_align_t) ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                                                    : std::malloc(size ? size : 1);
    if (!p) return nullptr;
    const auto bytes = static_cast<std::int64_t>(::malloc_usable_size(p));
    const std::int64_t live = g_heapLive.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    std::int64_t peak = g_heapPeak.load(std::memory_order_relaxed);
    while (live > peak && !g_heapPeak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
    return p;
}

void CountedFree(void* p) noexcept
{
    if (!p) return;
    g_heapLive.fetch_sub(static_cast<std::int64_t>(::malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}

void* CountedNew(std::size_t size, std::size_t alignment = 0)
{
    void* p = CountedAlloc(size, alignment);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(std::size_t size) { return CountedNew(size); }
void* operator new[](std::size_t size) { return CountedNew(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return CountedNew(size, static_cast<std::size_t>(alignment)); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return CountedNew(size, static_cast<std::size_t>(alignment)); }
void operator delete(void* p, std::align_val_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::align_val_t) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { CountedFree(p); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { CountedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { CountedFree(p); }

namespace {

struct SLongFile {
    std::string dir, path;
    SLongFile()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "mevo-index-memory-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        dir = pattern;
        const std::string wav = dir + "/tone.wav";
        const std::string copy = dir + "/copy.mp3";
        path = dir + "/ten-hours.mp3";
        const std::string make = "sox -n -r 44100 -c 2 -b 16 -D '" + wav + "' synth 600 pinknoise vol 0.3 && lame --quiet -t -b 128 '" +
                                 wav + "' '" + copy + "'";
        if (std::system(make.c_str()) != 0) std::abort();
        std::ifstream in(copy, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < 60; ++i) out << bytes;
        std::filesystem::remove(wav);
        std::filesystem::remove(copy);
    }
    ~SLongFile() { std::filesystem::remove_all(dir); }
};

const SLongFile& LongFile()
{
    static const SLongFile file;
    return file;
}

// kB of the process's resident set: "VmRSS" now, "VmHWM" its peak.
std::int64_t StatusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) return std::atoll(line.c_str() + prefix.size());
    }
    return -1;
}

// Starts the resident set's peak afresh from what it holds now, once the
// allocator has handed back the free pages an earlier pass left it.
void ResetResidentPeak()
{
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_PassMemoryTenHours(benchmark::State& state)
{
    const std::string& path = LongFile().path;
    const std::string index = path + ".mvm";
    const double blocks = 2.0 * mevo::CReadAheadFile::kBlockSize;
    for (auto _ : state) {
        const std::int64_t heapBefore = g_heapLive.load();
        g_heapPeak.store(heapBefore);
        ResetResidentPeak();
        const std::int64_t residentBefore = StatusKb("VmRSS");
        std::size_t frames = 0;
        {
            mevo::CReadAheadFile reader;
            if (reader.Open(path, nullptr, true) != S_OK) state.SkipWithError("cannot open");
            mevo::FileInformation start;
            reader.FileInfo(start);
            const mevo::SIndexScanResult result = mevo::ScanIndexFrames(reader, mevo::ExamineAudioRange(mevo::Utf8ToUtf16(path)));
            frames = result.positions.size();
            if (frames == 0 || mevo::CFrameIndexFile::Write(index, path, start, mevo::IndexFormatOf(result), static_cast<DWORD>(frames),
                                                            result.positions.data()) != S_OK)
                state.SkipWithError("no index written");
        }
        const double heap = static_cast<double>(g_heapPeak.load() - heapBefore) - blocks;
        const double resident = static_cast<double>(StatusKb("VmHWM") - residentBefore) * 1024.0 - blocks;
        const auto perFrame = static_cast<double>(frames ? frames : 1);
        state.counters["frames"] = static_cast<double>(frames);
        state.counters["heap_B/frame"] = heap / perFrame;
        state.counters["resident_B/frame"] = resident / perFrame;
        state.counters["goal_B/frame"] = 8;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(path)));
}

BENCHMARK(BM_PassMemoryTenHours)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();

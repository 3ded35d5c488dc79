// Loading the frame index of a 10-minute 44.1 kHz MPEG-1 file (22970
// frames, 91 931 bytes, in the page cache): CFrameIndexFile::Read beside a
// bare read() of the whole file and beside one read() per field and per
// position, as the decoder's platform reads it. Read also opens and examines
// the source and checks every field and position.
#include "indexer/frame_index_file.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr DWORD kFrames = 22970;

struct IndexFiles {
    std::string dir, source, index;
    IndexFiles()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "mevo-index-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        dir = pattern;
        source = dir + "/ten-minutes.mp3";
        index = source + ".mvm";
        std::vector<DWORD> positions(kFrames);
        for (DWORD i = 0; i < kFrames; ++i) positions[i] = i * 417 + i / 3;  // 128 kbit/s with padding
        std::ofstream(source, std::ios::binary) << std::string(positions.back() + 418, '\0');
        mevo::FileInformation info;
        const mevo::FrameIndexFormat format{44100, 2, 1152, 16000, 417, 417, 418};
        if (mevo::GetFileInformation(source, info) != ERROR_SUCCESS ||
            mevo::CFrameIndexFile::Write(index, source, info, format, kFrames, positions.data()) != S_OK)
            std::abort();
    }
    ~IndexFiles() { std::filesystem::remove_all(dir); }
};

const IndexFiles& Files()
{
    static const IndexFiles files;
    return files;
}

void BM_CFrameIndexFileRead(benchmark::State& state)
{
    const IndexFiles& files = Files();
    for (auto _ : state) {
        mevo::CFrameIndexFile index;
        if (index.Read(files.index, files.source) != S_OK) state.SkipWithError("the index does not load");
        benchmark::DoNotOptimize(index.Positions().data());
    }
}
BENCHMARK(BM_CFrameIndexFileRead);

// The floor: open, one read() of the whole file into a buffer, close.
void BM_ReadWholeFile(benchmark::State& state)
{
    const IndexFiles& files = Files();
    std::vector<char> buffer(51 + 4 * kFrames);
    for (auto _ : state) {
        const int fd = ::open(files.index.c_str(), O_RDONLY | O_CLOEXEC);
        benchmark::DoNotOptimize(::read(fd, buffer.data(), buffer.size()));
        ::close(fd);
    }
}
BENCHMARK(BM_ReadWholeFile);

// One read() per header field and per position.
void BM_ReadPerField(benchmark::State& state)
{
    const IndexFiles& files = Files();
    static constexpr int kFieldSizes[] = {4, 4, 8, 8, 2, 4, 1, 4, 4, 2, 2, 4, 4};
    std::vector<DWORD> positions(kFrames);
    for (auto _ : state) {
        const int fd = ::open(files.index.c_str(), O_RDONLY | O_CLOEXEC);
        char field[8];
        for (int size : kFieldSizes) benchmark::DoNotOptimize(::read(fd, field, std::size_t(size)));
        for (DWORD& p : positions) benchmark::DoNotOptimize(::read(fd, &p, sizeof p));
        ::close(fd);
    }
}
BENCHMARK(BM_ReadPerField);

}  // namespace

BENCHMARK_MAIN();

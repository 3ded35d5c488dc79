// Arbitrary bytes as a frame index file of a fixed source: loading must end
// in a result, and a loaded index must hold every position it claims, in
// order. Inputs of even size carry the source's real size and time at bytes
// 8 to 23, so that half of them reach the fields after.
#include "fuzz/input_file.h"
#include "indexer/frame_index_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kName = "index_file_fuzz";
constexpr std::size_t kFingerprintAt = 8;
constexpr std::size_t kFingerprintEnd = 24;

struct Source {
    std::string path;
    std::uint64_t size = 0;
    std::uint64_t time = 0;
};

// The source beside the input file, removed at exit like it.
const Source& TheSource()
{
    static const Source source = [] {
        Source s;
        s.path = mevo::Utf16ToUtf8(mevo::fuzz::InputPath(kName)) + ".source";
        FILE* file = std::fopen(s.path.c_str(), "wb");
        const std::uint8_t bytes[4096] = {};
        if (!file || std::fwrite(bytes, 1, sizeof bytes, file) != sizeof bytes) std::abort();
        std::fclose(file);
        std::atexit([] { std::remove(TheSource().path.c_str()); });
        mevo::FileInformation info;
        if (mevo::GetFileInformation(s.path, info) != ERROR_SUCCESS) std::abort();
        s.size = info.size;
        s.time = mevo::FileTimeValue(info.lastWriteTime);
        return s;
    }();
    return source;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Source& source = TheSource();
    std::vector<std::uint8_t> bytes(data, data + size);
    if (size % 2 == 0 && size >= kFingerprintEnd) {
        std::memcpy(bytes.data() + kFingerprintAt, &source.size, sizeof source.size);
        std::memcpy(bytes.data() + kFingerprintAt + 8, &source.time, sizeof source.time);
    }
    const std::string index = mevo::Utf16ToUtf8(mevo::fuzz::WriteInput(kName, bytes.data(), bytes.size()));

    mevo::CFrameIndexFile file;
    const HRESULT hr = file.Read(index, source.path);
    const std::vector<DWORD>& positions = file.Positions();
    if (hr == S_OK) {
        DWORD count = 0;
        std::memcpy(&count, bytes.data() + 47, sizeof count);
        if (positions.size() != count || !std::is_sorted(positions.begin(), positions.end())) std::abort();
    } else if (!positions.empty()) {
        std::abort();
    }
    return 0;
}

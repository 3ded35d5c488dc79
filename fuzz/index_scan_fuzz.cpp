// Arbitrary bytes as an MPEG audio stream: the frame scan must end, every
// position it lists must lie inside the input, after the one before, the last
// frame must end inside it, and the index written from the list must read
// back whole.
#include "fuzz/input_file.h"
#include "indexer/frame_index_file.h"
#include "indexer/index_scan.h"

#include <mevoaudec/bstr.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// The input in views of a size the input's first byte picks, so that
// headers and frames straddle views as they straddle the reader's blocks.
class CInputSource final : public mevo::IIndexScanSource {
public:
    CInputSource(const std::uint8_t* data, std::size_t size, std::size_t viewSize) : m_data(data), m_size(size), m_viewSize(viewSize) {}
    std::span<const BYTE> View(std::uint64_t position) override
    {
        if (position >= m_size) return {};
        const std::size_t n = m_size - position < m_viewSize ? m_size - position : m_viewSize;
        return {m_data + position, n};
    }
    bool Cancelled() override { return false; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_viewSize;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::size_t viewSize = size > 0 && (data[0] & 1) ? 1 + data[0] : SIZE_MAX;
    CInputSource input(data, size, viewSize);
    const mevo::SIndexScanResult result = mevo::ScanIndexFrames(input, mevo::SIndexScanRange{0, size, -1, false});
    std::uint64_t next = 0;
    for (const DWORD position : result.positions) {
        if (position < next || position >= size) std::abort();
        next = std::uint64_t{position} + 1;
    }
    if (result.positions.empty()) return 0;
    if (result.channels < 1 || result.first.frameLength < 1) std::abort();
    // A range read to the last frame's end stays inside the input.
    if (result.lastFrameLength < 1 || result.positions.back() + std::uint64_t{result.lastFrameLength} > size) std::abort();

    // Written as the indexer writes it, the index must load for the same source.
    const std::string source = mevo::Utf16ToUtf8(mevo::fuzz::WriteInput("index_scan_fuzz", data, size));
    const std::string index = source + ".mvm";
    mevo::FileInformation start;
    if (mevo::GetFileInformation(source, start) != ERROR_SUCCESS) std::abort();
    const auto count = static_cast<DWORD>(result.positions.size());
    if (mevo::CFrameIndexFile::Write(index, source, start, mevo::IndexFormatOf(result), count, result.positions.data()) != S_OK) std::abort();
    mevo::CFrameIndexFile read;
    if (read.Read(index, source) != S_OK || read.Positions() != result.positions) std::abort();
    std::remove(index.c_str());
    return 0;
}

// Arbitrary bytes as an MPEG audio stream: the frame scan must end, and every
// position it lists must lie inside the input, after the one before.
#include "indexer/index_scan.h"

#include <cstdint>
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
    CInputSource source(data, size, viewSize);
    const mevo::SIndexScanResult result = mevo::ScanIndexFrames(source, mevo::SIndexScanRange{0, size, -1, false});
    std::uint64_t next = 0;
    for (const DWORD position : result.positions) {
        if (position < next || position >= size) std::abort();
        next = std::uint64_t{position} + 1;
    }
    if (!result.positions.empty() && (result.channels < 1 || result.first.frameLength < 1)) std::abort();
    return 0;
}

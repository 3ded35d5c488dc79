// RIFF/WAVE, and RF64/BW64, whose 64-bit sizes live in the ds64 chunk that
// must come first. Chunks are an id, a 32-bit little-endian size and the
// body, padded to an even length.
#include "components/wave/container_reader.h"

#include <cstring>
#include <vector>

namespace mevo::components {
namespace {
constexpr std::uint32_t kSizeInDs64 = 0xFFFFFFFF;  // RF64: the real size is in ds64
constexpr std::size_t kDs64Body = 28;               // RIFF size, data size, sample count, table length
}  // namespace

HRESULT ReadRiffLayout(CContainerReader& reader, const BYTE (&head)[12], WaveLayout& layout)
{
    if (std::memcmp(head + 8, "WAVE", 4) != 0) return kNotWave;
    bool rf64 = std::memcmp(head, "RIFF", 4) != 0;

    std::uint64_t position = sizeof head;
    std::uint64_t ds64DataSize = 0;
    if (rf64) {
        BYTE ds64[8 + kDs64Body];
        if (HRESULT hr = reader.ReadAt(position, ds64, sizeof ds64); FAILED(hr)) return hr;
        std::uint32_t size = LittleEndian32(ds64 + 4);
        if (std::memcmp(ds64, "ds64", 4) != 0 || size < kDs64Body || !reader.Inside(position + 8, size))
            return reader.Damaged("RF64 without its ds64 chunk first");
        ds64DataSize = LittleEndian64(ds64 + 16);
        position += 8 + std::uint64_t{size} + (size & 1);
    }

    bool haveFormat = false, haveData = false;
    // The walk ends once both chunks are known, so nothing appended behind
    // the audio (tags, a second RIFF) is ever interpreted.
    while (!(haveFormat && haveData) && position < reader.FileSize()) {
        BYTE header[8];
        if (HRESULT hr = reader.ReadAt(position, header, sizeof header); FAILED(hr)) return hr;
        std::uint64_t size = LittleEndian32(header + 4);
        std::uint64_t body = position + sizeof header;
        bool isData = std::memcmp(header, "data", 4) == 0;
        if (isData && !haveData) {
            if (rf64 && size == kSizeInDs64) size = ds64DataSize;
            // Streaming writers leave 0 or all ones, in 32 or 64 bits.
            const bool open = size == 0 || size == kSizeInDs64 || size == ~std::uint64_t{0};
            TakeDataChunk(reader, body, size, open, layout);
            haveData = true;
            // A data chunk cut short or left open is the last one there is.
            size = layout.presentSize;
        }
        if (!reader.Inside(body, size)) return reader.Damaged("a chunk size runs past the end of the file");

        if (std::memcmp(header, "fmt ", 4) == 0 && !haveFormat) {
            if (size > kMaxFormatChunk) return reader.Damaged("the fmt chunk is too long");
            std::vector<BYTE> chunk(static_cast<std::size_t>(size));
            if (HRESULT hr = reader.ReadAt(body, chunk.data(), chunk.size()); FAILED(hr)) return hr;
            if (HRESULT hr = AcceptFormatChunk(reader, chunk.data(), chunk.size(), layout); FAILED(hr)) return hr;
            haveFormat = true;
        }
        position = body + size + (size & 1);
    }
    if (!haveFormat) return reader.Damaged("no fmt chunk");
    return haveData ? S_OK : reader.Damaged("no data chunk");
}

}  // namespace mevo::components

// Sony Wave64: RIFF's structure with 16-byte GUIDs for ids and 64-bit sizes
// that count the 24-byte chunk header; chunks are padded to 8 bytes.
#include "components/wave/container_reader.h"

#include <cstring>
#include <vector>

namespace mevo::components {
namespace {
// The GUIDs as they lie in the file (Data1..Data3 little-endian).
constexpr BYTE kRiffGuid[16] = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11,
                                0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
constexpr BYTE kWaveGuid[16] = {'w', 'a', 'v', 'e', 0xF3, 0xAC, 0xD3, 0x11,
                                0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
constexpr BYTE kFmtGuid[16] = {'f', 'm', 't', ' ', 0xF3, 0xAC, 0xD3, 0x11,
                               0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
constexpr BYTE kDataGuid[16] = {'d', 'a', 't', 'a', 0xF3, 0xAC, 0xD3, 0x11,
                                0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
constexpr std::uint64_t kHeadSize = 40;   // riff GUID, file size, wave GUID
constexpr std::uint64_t kChunkHeader = 24;
}  // namespace

// Checks the head, then walks the chunks from byte 40 until both fmt and data are found or the
// file ends. Either may come first, and of several of one kind only the first counts.
HRESULT ReadWave64Layout(CContainerReader& reader, WaveLayout& layout)
{
    // ReadContainer has matched only the first four bytes, so the whole head is read again from
    // the start.
    BYTE head[kHeadSize];
    if (HRESULT hr = reader.ReadAt(0, head, sizeof head); FAILED(hr)) return hr;
    if (std::memcmp(head, kRiffGuid, 16) != 0 || std::memcmp(head + 24, kWaveGuid, 16) != 0) return kNotWave;

    bool haveFormat = false, haveData = false;
    std::uint64_t position = kHeadSize;
    while (!(haveFormat && haveData) && position < reader.FileSize()) {
        BYTE header[kChunkHeader];
        if (HRESULT hr = reader.ReadAt(position, header, sizeof header); FAILED(hr)) return hr;
        std::uint64_t size = LittleEndian64(header + 16);
        // Without this the subtraction for bodySize would wrap, and a size of 0 would keep the
        // walk in place.
        if (size < kChunkHeader) return reader.Damaged("a chunk size is below its header");
        std::uint64_t body = position + kChunkHeader;
        std::uint64_t bodySize = size - kChunkHeader;
        if (std::memcmp(header, kDataGuid, 16) == 0 && !haveData) {
            // The size is taken as a count, not as left open; one beyond the file is cut to the
            // bytes there.
            TakeDataChunk(reader, body, bodySize, false, layout);
            haveData = true;
            // Only the present bytes are stepped over, so a data chunk cut short passes the range
            // check and takes the walk to the end of the file.
            size = kChunkHeader + layout.presentSize;
        }
        if (!reader.Inside(position, size)) return reader.Damaged("a chunk size runs past the end of the file");

        if (std::memcmp(header, kFmtGuid, 16) == 0 && !haveFormat) {
            if (bodySize > kMaxFormatChunk) return reader.Damaged("the fmt chunk is too long");
            // By now the size is known to lie within the file and kMaxFormatChunk, which bounds
            // this allocation.
            std::vector<BYTE> chunk(static_cast<std::size_t>(bodySize));
            if (HRESULT hr = reader.ReadAt(body, chunk.data(), chunk.size()); FAILED(hr)) return hr;
            if (HRESULT hr = AcceptFormatChunk(reader, chunk.data(), chunk.size(), layout); FAILED(hr)) return hr;
            haveFormat = true;
        }
        // The size includes the header: 24 + 18 = 42 rounds up to 48, so a chunk at 40 is followed
        // by one at 88. The range check above keeps size + 7 from wrapping.
        position += (size + 7) & ~std::uint64_t{7};
    }
    if (!haveFormat) return reader.Damaged("no fmt chunk");
    return haveData ? S_OK : reader.Damaged("no data chunk");
}

}  // namespace mevo::components

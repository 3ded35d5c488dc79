// Bounded reads of container headers: every read is checked against the
// file's length before it is made, so no size field can send one past it.
#pragma once

#include <mevoaudec/types.h>

#include "components/wave/format_chunk.h"
#include "components/wave/wave_layout.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace mevo::components {

inline constexpr HRESULT kDamaged = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
inline constexpr HRESULT kNotWave = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);

inline std::uint32_t LittleEndian32(const BYTE* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
inline std::uint64_t LittleEndian64(const BYTE* p)
{
    return LittleEndian32(p) | std::uint64_t{LittleEndian32(p + 4)} << 32;
}

class CContainerReader {
public:
    CContainerReader(CFile& file, std::uint64_t fileSize) : m_file(file), m_fileSize(fileSize) {}

    std::uint64_t FileSize() const { return m_fileSize; }
    // True when [position, position + size) lies inside the file.
    bool Inside(std::uint64_t position, std::uint64_t size) const
    {
        return position <= m_fileSize && size <= m_fileSize - position;
    }
    // Exactly size bytes at position; kDamaged when they are not all there.
    HRESULT ReadAt(std::uint64_t position, void* buffer, std::size_t size);

    // kDamaged, keeping why for the caller and saying it on the debug
    // channel (MEVO_DEBUG).
    HRESULT Damaged(std::string why);
    // Why the file was refused as damaged.
    const std::string& Reason() const { return m_reason; }

private:
    CFile& m_file;
    std::uint64_t m_fileSize;
    std::string m_reason;
};

// Takes the data chunk whose body starts at body with the size its header
// gives: past the end of the file it is cut short; a size left open by a
// streaming writer (open) runs to the end of the file.
void TakeDataChunk(const CContainerReader& reader, std::uint64_t body, std::uint64_t size, bool open,
                   WaveLayout& layout);

// The two container families; each fills format and data range.
HRESULT ReadRiffLayout(CContainerReader& reader, const BYTE (&head)[12], WaveLayout& layout);
HRESULT ReadWave64Layout(CContainerReader& reader, WaveLayout& layout);

}  // namespace mevo::components

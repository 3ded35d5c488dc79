/*
 * Reads pieces of a file in full or fails, and works out which bytes of a data chunk are there.
 * ReadAt checks the range before it moves the file position, then loops until the buffer is full.
 * Damaged keeps the reason in the reader and returns the code, so a caller can refuse a file in
 * one return statement.
 */
#include "components/wave/container_reader.h"

#include "platform/debug.h"
#include "platform/file.h"

#include <algorithm>
#include <string>

namespace mevo::components {

HRESULT CContainerReader::Damaged(std::string why)
{
    DebugPrint("media-file parser: damaged file: " + why + "\n");
    m_reason = std::move(why);
    return kDamaged;
}

void TakeDataChunk(const CContainerReader& reader, std::uint64_t body, std::uint64_t size, bool open,
                   WaveLayout& layout)
{
    // The container readers pass a body just behind a header they have read, so body is at most
    // the file size and this cannot wrap.
    const std::uint64_t rest = reader.FileSize() - body;
    layout.dataOffset = body;
    layout.announcedSize = open ? rest : size;
    layout.presentSize = std::min(layout.announcedSize, rest);
    if (layout.presentSize < layout.announcedSize) {
        DebugPrint("media-file parser: the data chunk is cut short: " + std::to_string(layout.presentSize) + " of " +
                   std::to_string(layout.announcedSize) + " announced bytes are in the file\n");
    }
}

HRESULT CContainerReader::ReadAt(std::uint64_t position, void* buffer, std::size_t size)
{
    if (!Inside(position, size)) return Damaged("a header lies past the end of the file");
    if (DWORD err = m_file.Seek(static_cast<std::int64_t>(position), SeekOrigin::Begin)) return HRESULT_FROM_WIN32(err);
    auto* out = static_cast<BYTE*>(buffer);
    while (size > 0) {
        DWORD got = 0;
        // Read counts in a DWORD, so a larger size_t is asked for in pieces of at most 1 GiB.
        DWORD ask = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        if (DWORD err = m_file.Read(out, ask, got)) return HRESULT_FROM_WIN32(err);
        if (got == 0) return Damaged("the file shrank while it was read");
        out += got;
        size -= got;
    }
    return S_OK;
}

}  // namespace mevo::components

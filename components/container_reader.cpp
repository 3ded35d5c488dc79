/*
 * Fills a buffer with an exact byte range or fails: a range that Inside rejects is refused before
 * any seek, and short reads are continued.
 */
#include "components/container_reader.h"

#include "platform/file.h"

namespace mevo::components {

HRESULT CContainerReader::ReadAt(std::uint64_t position, void* buffer, std::size_t size)
{
    if (!Inside(position, size)) return kDamaged;
    if (DWORD err = m_file.Seek(static_cast<std::int64_t>(position), SeekOrigin::Begin)) return HRESULT_FROM_WIN32(err);
    auto* out = static_cast<BYTE*>(buffer);
    while (size > 0) {
        DWORD got = 0;
        // Read counts in a DWORD, so larger requests go in steps of 1 GiB.
        DWORD ask = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        if (DWORD err = m_file.Read(out, ask, got)) return HRESULT_FROM_WIN32(err);
        if (got == 0) return kDamaged;  // the file shrank under us
        out += got;
        size -= got;
    }
    return S_OK;
}

}  // namespace mevo::components

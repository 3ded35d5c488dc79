/*
 * Stores where a tag lies and its version, and lets derived finders read at 64-bit positions
 * without moving any offset of their own.
 */
#include "mpeg/tag.h"

#include "mpeg/mpa_end_of_file_exception.h"

#include <limits>

namespace mevo {

CTag::CTag(const char16_t* name, float version, std::uint32_t offset, std::uint32_t size)
    : m_offset(offset), m_size(size), m_version(version), m_name(name)
{
}

CTag::~CTag() = default;

std::span<const BYTE> CTag::ReadAt(CMPAStream& stream, std::int64_t position, std::uint32_t count)
{
    // Checked before the cast, which would turn 2^32 into 0.
    if (position < 0 || position > std::numeric_limits<std::uint32_t>::max())
        throw CMPAEndOfFileException(stream.GetPath());
    auto offset = static_cast<std::uint32_t>(position);
    return stream.ReadSpan(count, offset, false);
}

std::uint32_t CTag::ReadLittleEndianAt(CMPAStream& stream, std::int64_t position)
{
    const auto bytes = ReadAt(stream, position, 4);
    // Widened first, since a BYTE promotes to int and 0x80 << 24 does not fit one.
    return bytes[0] | (std::uint32_t{bytes[1]} << 8) | (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
}

}  // namespace mevo

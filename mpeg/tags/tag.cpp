/*
 * Keeps the place and version of a tag and routes both read helpers through one range check, so
 * finders can pass positions computed in 64 bits.
 */
#include "mpeg/tags/tag.h"

#include "mpeg/mpa_end_of_file_exception.h"

#include <limits>

namespace mevo {

CTag::CTag(const char16_t* name, float version, std::uint32_t offset, std::uint32_t size)
    : m_offset(offset), m_size(size), m_version(version), m_name(name)
{
}

CTag::~CTag() = default;

namespace {

std::uint32_t FilePosition(const CMPAStream& stream, std::int64_t position)
{
    if (position < 0 || position > std::numeric_limits<std::uint32_t>::max())
        throw CMPAEndOfFileException(stream.GetPath());
    // Loses no bits after the check above; 0 and 4294967295 both pass.
    return static_cast<std::uint32_t>(position);
}

}  // namespace

std::span<const BYTE> CTag::ReadAt(CMPAStream& stream, std::int64_t position, std::uint32_t count)
{
    // The stream takes its offset by reference, so it gets a local that can be discarded.
    std::uint32_t offset = FilePosition(stream, position);
    return stream.ReadSpan(count, offset, false);
}

std::uint32_t CTag::ReadLittleEndianAt(CMPAStream& stream, std::int64_t position)
{
    std::uint32_t offset = FilePosition(stream, position);
    return stream.ReadLittleEndian(4, offset, false);
}

}  // namespace mevo

#include "mpeg/tags/ape_tag.h"

#include "mpeg/byte_text.h"

namespace mevo {
namespace {

constexpr std::uint32_t kHeaderSize = 32;  // header and footer alike
constexpr std::uint32_t kHeaderPresent = 0x80000000u;

}  // namespace

std::unique_ptr<CTag> CAPETag::Find(CMPAStream& stream, bool appended, std::uint32_t begin, std::uint32_t end)
{
    const std::int64_t position = appended ? std::int64_t{end} - kHeaderSize : std::int64_t{begin};
    if (!HasMagic(ReadAt(stream, position, 8), "APETAGEX")) return nullptr;

    // Little-endian after the magic: version (1000 = 1.0), size of items and
    // footer, item count, flags.
    const std::uint32_t versionNumber = ReadLittleEndianAt(stream, position + 8);
    std::int64_t size = ReadLittleEndianAt(stream, position + 12);
    const std::uint32_t flags = ReadLittleEndianAt(stream, position + 20);
    const float version = static_cast<float>(versionNumber) / 1000.0f;
    // Only version 2 tags can carry a header, which the size leaves out.
    if (versionNumber > 1000 && (flags & kHeaderPresent)) size += kHeaderSize;

    const std::int64_t offset = appended ? position + kHeaderSize - size : position;
    if (!FitsBetween(offset, size, begin, end)) return nullptr;
    return std::unique_ptr<CTag>(
        new CAPETag(version, static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(size)));
}

}  // namespace mevo

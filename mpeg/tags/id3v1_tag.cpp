#include "mpeg/tags/id3v1_tag.h"

#include "mpeg/byte_text.h"

namespace mevo {

std::unique_ptr<CTag> CID3V1Tag::Find(CMPAStream& stream, bool appended, std::uint32_t begin, std::uint32_t end)
{
    const std::int64_t offset = std::int64_t{end} - kSize;
    if (!appended || !FitsBetween(offset, kSize, begin, end)) return nullptr;
    if (!HasMagic(ReadAt(stream, offset, 3), "TAG")) return nullptr;
    // Version 1.1 keeps the track number in the comment's last byte, behind
    // a zero byte.
    const auto track = ReadAt(stream, std::int64_t{end} - 3, 2);
    const float version = track[0] == 0 && track[1] != 0 ? 1.1f : 1.0f;
    return std::unique_ptr<CTag>(new CID3V1Tag(version, static_cast<std::uint32_t>(offset)));
}

}  // namespace mevo

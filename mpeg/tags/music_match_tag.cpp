#include "mpeg/tags/music_match_tag.h"

#include "mpeg/byte_text.h"

#include <array>

namespace mevo {
namespace {

constexpr std::uint32_t kFooterSize = 48;
constexpr std::string_view kFooterMagic = "Brava Software Inc.             ";  // padded with 13 spaces
constexpr std::string_view kSectionMagic = "18273645";
constexpr std::int64_t kVersionSectionSize = 256;  // may stand before the audio data
// Size of the metadata block: fixed up to version 3.0, one of three later.
constexpr std::uint32_t kMetadataSizeV3 = 7868;
constexpr std::array<std::uint32_t, 3> kMetadataSizes = {7936, 8004, 8132};

}  // namespace

std::unique_ptr<CTag> CMusicMatchTag::Find(CMPAStream& stream, bool appended, std::uint32_t begin, std::uint32_t end)
{
    if (!appended) return nullptr;
    const std::int64_t footer = std::int64_t{end} - kFooterSize;
    if (!HasMagic(ReadAt(stream, footer, static_cast<std::uint32_t>(kFooterMagic.size())), kFooterMagic))
        return nullptr;

    const float version = DecimalNumber(ReadAt(stream, std::int64_t{end} - 16, 4));
    // Offsets of the image extension and of the version block, as the tag
    // records them; their difference sizes the image data.
    const std::int64_t imageExtension = ReadLittleEndianAt(stream, std::int64_t{end} - 68);
    const std::int64_t versionBlock = ReadLittleEndianAt(stream, std::int64_t{end} - 56);

    std::int64_t metadataSize = kMetadataSizeV3;
    if (version > 3.0f) {
        metadataSize = 0;
        for (const std::uint32_t candidate : kMetadataSizes) {
            const std::int64_t position = footer - 20 - candidate - kVersionSectionSize;
            if (HasMagic(ReadAt(stream, position, 8), kSectionMagic)) {
                metadataSize = candidate;
                break;
            }
        }
        if (metadataSize == 0)
            throw CMusicMatchTagError(stream.GetPath());
    }

    std::int64_t size = metadataSize + (versionBlock - imageExtension) + 324;
    const std::int64_t header = footer - (size + 208);
    std::int64_t offset = header + kVersionSectionSize;
    if (HasMagic(ReadAt(stream, header, 8), kSectionMagic)) {
        size += kVersionSectionSize;
        offset = header;
    }
    if (!FitsBetween(offset, size, begin, end)) return nullptr;
    return std::unique_ptr<CTag>(
        new CMusicMatchTag(version, static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(size)));
}

}  // namespace mevo

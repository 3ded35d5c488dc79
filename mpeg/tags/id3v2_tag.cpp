#include "mpeg/tags/id3v2_tag.h"

#include "mpeg/byte_text.h"

namespace mevo {
namespace {

constexpr std::uint32_t kHeaderSize = 10;  // header and footer alike
constexpr BYTE kFooterPresent = 0x10;

}  // namespace

std::unique_ptr<CTag> CID3V2Tag::Find(CMPAStream& stream, bool appended, std::uint32_t begin, std::uint32_t end)
{
    const std::int64_t position = appended ? std::int64_t{end} - kHeaderSize : std::int64_t{begin};
    const auto header = ReadAt(stream, position, kHeaderSize);
    if (!HasMagic(header, appended ? "3DI" : "ID3")) return nullptr;

    // Bytes 3 and 4: major version and revision of ID3v2.
    const float version = 2.0f + header[3] * 0.1f + header[4] * 0.01f;
    const BYTE flags = header[5];
    // Bytes 6 to 9: the size after the header, synchsafe (7 bits a byte,
    // most significant first).
    std::int64_t size = ((header[6] & 0x7F) << 21) | ((header[7] & 0x7F) << 14) | ((header[8] & 0x7F) << 7) |
                        (header[9] & 0x7F);
    size += kHeaderSize;
    if (flags & kFooterPresent) size += kHeaderSize;

    const std::int64_t offset = appended ? std::int64_t{end} - size : std::int64_t{begin};
    if (!FitsBetween(offset, size, begin, end)) return nullptr;
    return std::unique_ptr<CTag>(
        new CID3V2Tag(version, static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(size)));
}

}  // namespace mevo

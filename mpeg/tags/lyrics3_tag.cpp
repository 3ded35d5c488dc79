/*
 * Recognises a Lyrics3 tag by the nine bytes just before end, then works back to its start.
 * Version 2 computes the start from a decimal size field; version 1 has to search a bounded window
 * for the opening marker. Without an end marker the result is null, but a recognised marker whose
 * size or start cannot be read throws.
 */
#include "mpeg/tags/lyrics3_tag.h"

#include "mpeg/byte_text.h"
#include "mpeg/mpa_exception.h"

#include <algorithm>
#include <string_view>

namespace mevo {
namespace {

constexpr std::uint32_t kEndMarkerSize = 9;       // "LYRICSEND", "LYRICS200"
constexpr std::uint32_t kSizeFieldSize = 6;       // version 2: decimal size of the block
constexpr std::int64_t kMaxLyricsV1Size = 5100;   // version 1: the lyrics' limit
constexpr std::string_view kBeginMarker = "LYRICSBEGIN";

}  // namespace

std::unique_ptr<CTag> CLyrics3Tag::Find(CMPAStream& stream, bool appended, std::uint32_t begin, std::uint32_t end)
{
    if (!appended) return nullptr;
    const std::int64_t endMarker = std::int64_t{end} - kEndMarkerSize;
    const auto marker = ReadAt(stream, endMarker, kEndMarkerSize);

    if (HasMagic(marker, "LYRICS200")) {
        const auto digits = DecimalDigits(ReadAt(stream, endMarker - kSizeFieldSize, kSizeFieldSize));
        if (!digits) throw CMPAException(CMPAException::CorruptLyricsTag, stream.GetPath());
        // The six digits count neither themselves nor the marker: 000100 gives 100 + 6 + 9 = 115
        // bytes, so the tag starts at end - 115.
        const std::int64_t size = std::int64_t{*digits} + kSizeFieldSize + kEndMarkerSize;
        const std::int64_t offset = std::int64_t{end} - size;
        if (!FitsBetween(offset, size, begin, end)) return nullptr;
        return std::unique_ptr<CTag>(
            new CLyrics3Tag(2.0f, static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(size)));
    }

    if (HasMagic(marker, "LYRICSEND")) {
        // The start marker lies within the 5100 bytes before the end marker;
        // the nearest one belongs to this tag.
        const std::int64_t windowStart = std::max<std::int64_t>(begin, endMarker - kMaxLyricsV1Size);
        const std::int64_t windowSize = endMarker - windowStart;
        // The size is signed because begin may lie beyond the end marker: begin 100 and end 105
        // give 96 - 100 = -4, which must not reach the unsigned cast below.
        if (windowSize >= static_cast<std::int64_t>(kBeginMarker.size())) {
            const auto window = ReadAt(stream, windowStart, static_cast<std::uint32_t>(windowSize));
            const std::string_view text(reinterpret_cast<const char*>(window.data()), window.size());
            const auto found = text.rfind(kBeginMarker);
            if (found != std::string_view::npos) {
                const std::int64_t offset = windowStart + static_cast<std::int64_t>(found);
                // No FitsBetween is needed: windowStart is at least begin, and the size runs up to
                // end, end marker included.
                return std::unique_ptr<CTag>(new CLyrics3Tag(1.0f, static_cast<std::uint32_t>(offset),
                                                             static_cast<std::uint32_t>(end - offset)));
            }
        }
        throw CMPAException(CMPAException::CorruptLyricsTag, stream.GetPath());
    }
    return nullptr;
}

}  // namespace mevo

// Lyrics3 tag after the audio: version 1 from "LYRICSBEGIN" to "LYRICSEND",
// version 2 ending in a 6-digit size and "LYRICS200".
#pragma once

#include "mpeg/tags/tag.h"

namespace mevo {

class CLyrics3Tag final : public CTag {
public:
    // Throws CMPAException (CorruptLyricsTag) for an end marker without a
    // usable start.
    static std::unique_ptr<CTag> Find(CMPAStream& stream, bool appended, std::uint32_t begin, std::uint32_t end);

private:
    CLyrics3Tag(float version, std::uint32_t offset, std::uint32_t size) : CTag(u"Lyrics3", version, offset, size) {}
};

}  // namespace mevo

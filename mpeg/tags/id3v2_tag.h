// ID3 version 2: a 10-byte header ("ID3") before the audio, or a 10-byte
// footer ("3DI") ending the tag after it.
#pragma once

#include "mpeg/tags/tag.h"

namespace mevo {

class CID3V2Tag final : public CTag {
public:
    static std::unique_ptr<CTag> Find(CMPAStream& stream, bool appended, std::uint32_t begin, std::uint32_t end);

private:
    CID3V2Tag(float version, std::uint32_t offset, std::uint32_t size) : CTag(u"ID3", version, offset, size) {}
};

}  // namespace mevo

// ID3 version 1: 128 bytes after the audio, beginning with "TAG".
#pragma once

#include "mpeg/tags/tag.h"

namespace mevo {

class CID3V1Tag final : public CTag {
public:
    static std::unique_ptr<CTag> Find(CMPAStream& stream, bool appended, std::uint32_t begin, std::uint32_t end);

private:
    CID3V1Tag(float version, std::uint32_t offset) : CTag(u"ID3", version, offset, kSize) {}

    static constexpr std::uint32_t kSize = 128;
};

}  // namespace mevo

// APE tag: a 32-byte header or footer marked "APETAGEX" around its items.
#pragma once

#include "mpeg/tags/tag.h"

namespace mevo {

class CAPETag final : public CTag {
public:
    static std::unique_ptr<CTag> Find(CMPAStream& stream, bool appended, std::uint32_t begin, std::uint32_t end);

private:
    CAPETag(float version, std::uint32_t offset, std::uint32_t size) : CTag(u"APE", version, offset, size) {}
};

}  // namespace mevo

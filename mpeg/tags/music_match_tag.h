// MusicMatch tag after the audio, identified by its 48-byte footer ("Brava
// Software Inc.") and sized from the offsets and version it records.
#pragma once

#include "mpeg/mpa_exception.h"
#include "mpeg/tags/tag.h"

namespace mevo {

// A MusicMatch tag above version 3.0 whose metadata block cannot be sized.
// Unlike the other reader errors a tag finder meets, it does not mean "no
// tag": the tag list lets it through and it ends the examination of the file.
class CMusicMatchTagError final : public CMPAException {
public:
    explicit CMusicMatchTagError(const OLECHAR* path)
        : CMPAException(HeaderCorrupt, path, std::u16string(u"MusicMatch tag whose metadata size cannot be determined"))
    {
    }
};

class CMusicMatchTag final : public CTag {
public:
    // Throws CMusicMatchTagError, see above.
    static std::unique_ptr<CTag> Find(CMPAStream& stream, bool appended, std::uint32_t begin, std::uint32_t end);

private:
    CMusicMatchTag(float version, std::uint32_t offset, std::uint32_t size) : CTag(u"MM", version, offset, size) {}
};

}  // namespace mevo

// MusicMatch tag after the audio, identified by its 48-byte footer ("Brava
// Software Inc.") and sized from the offsets and version it records.
#pragma once

#include "mpeg/tags/tag.h"

#include <stdexcept>

namespace mevo {

// A MusicMatch tag above version 3.0 whose metadata block cannot be sized.
// Not a reader error that means "no tag": it ends the examination of the file.
class CMusicMatchTagError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CMusicMatchTag final : public CTag {
public:
    // Throws CMusicMatchTagError, see above.
    static std::unique_ptr<CTag> Find(CMPAStream& stream, bool appended, std::uint32_t begin, std::uint32_t end);

private:
    CMusicMatchTag(float version, std::uint32_t offset, std::uint32_t size) : CTag(u"MM", version, offset, size) {}
};

}  // namespace mevo

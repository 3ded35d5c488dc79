// Every tag after and before the audio of a file, so that the audio is known
// to lie between the end of the leading tags and the start of the trailing
// ones.
#pragma once

#include "mpeg/tags/tag.h"

#include <vector>

namespace mevo {

class CMPATagList {
public:
    // Finds the trailing tags from the end of the file backwards, then the
    // leading ones from its start. A CMPAException of a finder only means that
    // it found nothing; any other error leaves.
    explicit CMPATagList(CMPAStream& stream);

    // In the order found: trailing tags from the last one back, then leading.
    const std::vector<std::unique_ptr<CTag>>& GetTags() const { return m_tags; }
    // File position of the first byte of audio.
    std::uint32_t GetBegin() const { return m_begin; }
    // File position just after the last byte of audio.
    std::uint32_t GetEnd() const { return m_end; }

private:
    // Tries finders in order; appends the first tag found. false when none found one.
    bool FindNext(CMPAStream& stream, std::span<const TagFinder> finders, bool appended);

    std::vector<std::unique_ptr<CTag>> m_tags;
    std::uint32_t m_begin = 0;
    std::uint32_t m_end = 0;
};

}  // namespace mevo

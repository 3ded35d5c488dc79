/*
 * Narrows the range m_begin to m_end from the whole file to the audio, peeling off at most one tag
 * per FindNext call. Trailing tags go first, so the leading search already stops at the reduced
 * end. Each tag found moves one bound to its inner edge.
 */
#include "mpeg/tags/mpa_tag_list.h"

#include "mpeg/tags/ape_tag.h"
#include "mpeg/tags/id3v1_tag.h"
#include "mpeg/tags/id3v2_tag.h"
#include "mpeg/tags/lyrics3_tag.h"
#include "mpeg/tags/music_match_tag.h"

#include <array>

namespace mevo {
namespace {

constexpr std::array<TagFinder, 5> kTrailingFinders = {
    &CID3V1Tag::Find, &CMusicMatchTag::Find, &CID3V2Tag::Find, &CLyrics3Tag::Find, &CAPETag::Find,
};
constexpr std::array<TagFinder, 2> kLeadingFinders = {&CID3V2Tag::Find, &CAPETag::Find};

}  // namespace

CMPATagList::CMPATagList(CMPAStream& stream) : m_end(stream.GetLength())
{
    // Every tag found moves a bound strictly inward, so both loops end.
    while (FindNext(stream, kTrailingFinders, true)) {
    }
    while (FindNext(stream, kLeadingFinders, false)) {
    }
}

bool CMPATagList::FindNext(CMPAStream& stream, std::span<const TagFinder> finders, bool appended)
{
    for (const TagFinder find : finders) {
        std::unique_ptr<CTag> tag;
        try {
            tag = find(stream, appended, m_begin, m_end);
        } catch (const CMusicMatchTagError&) {
            // Must precede the handler below, which would catch this derived type too and carry
            // on.
            throw;
        } catch (const CMPAException&) {
            continue;
        }
        if (!tag) continue;
        const CTag& found = *tag;
        m_tags.push_back(std::move(tag));
        if (appended) {
            m_end = found.GetOffset();
        } else {
            m_begin = found.GetEnd();
        }
        // The caller starts over with the first finder, because the new bound may expose a tag of
        // any listed kind.
        return true;
    }
    return false;
}

}  // namespace mevo

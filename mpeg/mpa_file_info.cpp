#include "mpeg/mpa_file_info.h"

#include "platform/debug.h"

namespace mevo {
namespace {

// How far before a known frame a backward search starts, so that it finds
// an earlier one.
constexpr std::uint32_t kBackwardStep = 24;

}  // namespace

CMPAFileInfo::CMPAFileInfo(const OLECHAR* path)
    : m_stream(std::make_unique<CMPAFileStream>(path)),
      m_tags(std::make_unique<CMPATagList>(*m_stream)),
      // Searched from the end of the leading tags: a sync-like pair inside a
      // tag (the UTF-16 byte-order mark FF FE of an ID3v2 text) is no audio.
      m_firstFrame(std::make_unique<CMPAFrameInfo>(*m_stream, m_tags->GetBegin(), true, false, false, nullptr)),
      m_vbrHeader(CVBRHeader::Find(*m_stream, *m_firstFrame))
{
}

CMPAFileInfo::~CMPAFileInfo() = default;

std::unique_ptr<CMPAFrameInfo> CMPAFileInfo::FindFrame(EFrameKind kind, const CMPAFrameInfo* previous,
                                                        std::uint32_t offset) const
{
    bool exact = false;
    bool backwards = false;
    const CMPAHeader* compareTo = &m_firstFrame->GetHeader();
    switch (kind) {
    case First:
        offset = m_tags->GetBegin();
        compareTo = nullptr;
        break;
    case Last:
        offset = m_tags->GetEnd() - kBackwardStep;
        backwards = true;
        break;
    case Next:
        if (!previous) return nullptr;
        offset = previous->GetEnd();
        exact = true;
        break;
    case Previous:
        if (!previous) return nullptr;
        offset = previous->GetOffset() - kBackwardStep;
        backwards = true;
        break;
    case Resync:
        compareTo = nullptr;
        break;
    default:
        return nullptr;
    }

    try {
        return std::make_unique<CMPAFrameInfo>(*m_stream, offset, true, exact, backwards, compareTo);
    } catch (const CMPAException& e) {
        // A frame that is not where the previous one ends: the stream lost
        // sync, pick it up again from there.
        if (kind == Next) return FindFrame(Resync, previous, offset);
        if (DebugChannelEnabled()) {
            OutputDebugStringW(e.GetErrorText());
            OutputDebugStringA("\n");
        }
        return nullptr;
    }
}

}  // namespace mevo

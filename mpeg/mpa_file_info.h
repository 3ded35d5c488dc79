// An MPEG audio file examined: its tags, its first frame and the VBR
// information header in it; frames are found from there.
#pragma once

#include "mpeg/mpa_file_stream.h"
#include "mpeg/mpa_frame_info.h"
#include "mpeg/tags/mpa_tag_list.h"
#include "mpeg/vbr/vbr_header.h"

#include <memory>

namespace mevo {

class CMPAFileInfo {
public:
    enum EFrameKind : int { First = 0, Last = 1, Next = 2, Previous = 3, Resync = 4 };

    // Opens the file, finds its tags, then its first frame (searching from
    // the end of the leading tags, as First does) and the VBR header in that
    // frame. Throws the reader's errors, CMusicMatchTagError among them.
    explicit CMPAFileInfo(const OLECHAR* path);
    ~CMPAFileInfo();
    CMPAFileInfo(const CMPAFileInfo&) = delete;
    CMPAFileInfo& operator=(const CMPAFileInfo&) = delete;

    // A frame of the given kind, each confirmed by the frame after it; null
    // when none is found. Never throws a CMPAException.
    //   First     the first frame from the start of the audio
    //   Last      the last frame, searched back from the end of the audio
    //   Next      the frame right after previous (within 3 bytes), else the
    //             first frame found from there as by Resync
    //   Previous  a frame before previous, searched back
    //   Resync    the first frame from offset, of any format
    // Last, Next and Previous must match the first frame's format. Next and
    // Previous answer null without previous.
    std::unique_ptr<CMPAFrameInfo> FindFrame(EFrameKind kind, const CMPAFrameInfo* previous = nullptr,
                                             std::uint32_t offset = 0) const;

    const CMPAFrameInfo& GetFirstFrame() const { return *m_firstFrame; }
    // null when the first frame holds none.
    const CVBRHeader* GetVBRHeader() const { return m_vbrHeader.get(); }
    const CMPATagList& GetTags() const { return *m_tags; }

private:
    // Destroyed in reverse: VBR header, first frame, tags, stream.
    std::unique_ptr<CMPAFileStream> m_stream;
    std::unique_ptr<CMPATagList> m_tags;
    std::unique_ptr<CMPAFrameInfo> m_firstFrame;
    std::unique_ptr<CVBRHeader> m_vbrHeader;
};

}  // namespace mevo

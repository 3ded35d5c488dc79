// The information header an encoder of variable-bitrate MPEG audio puts
// into the first frame: Xing (or "Info") or VBRI.
#pragma once

#include "mpeg/mpa_frame_info.h"

#include <memory>
#include <vector>

namespace mevo {

class CVBRHeader {
public:
    virtual ~CVBRHeader();
    CVBRHeader(const CVBRHeader&) = delete;
    CVBRHeader& operator=(const CVBRHeader&) = delete;

    // The header in firstFrame, or null when it holds none. Throws
    // CMPAEndOfFileException when the header is cut off by the end of the file.
    static std::unique_ptr<CVBRHeader> Find(CMPAStream& stream, const CMPAFrameInfo& firstFrame);

    // Stream size in bytes, 0 when not given.
    std::uint32_t GetBytes() const { return m_bytes; }
    // Number of frames, 0 when not given.
    std::uint32_t GetFrames() const { return m_frames; }
    // File position of the magic.
    std::uint32_t GetHeaderOffset() const { return m_headerOffset; }
    // Quality indicator, 0 when not given.
    std::uint32_t GetQuality() const { return m_quality; }
    // Seek table; empty when not given.
    const std::vector<std::uint32_t>& GetTableOfContents() const { return m_toc; }

protected:
    explicit CVBRHeader(std::uint32_t headerOffset) : m_headerOffset(headerOffset) {}

    std::uint32_t m_bytes = 0;
    std::uint32_t m_frames = 0;
    std::uint32_t m_headerOffset;
    std::uint32_t m_quality = 0;
    std::vector<std::uint32_t> m_toc;
};

}  // namespace mevo

// One MPEG audio frame: its header, position and length.
#pragma once

#include "mpeg/mpa_header.h"

namespace mevo {

class CMPAFrameInfo {
public:
    // Finds the header at or near offset (see CMPAHeader). confirmNext also
    // looks for a compatible frame right after this one: none before the end
    // of the file marks this frame as the last; any other failure only shows
    // on the debug channel, the frame stands either way.
    CMPAFrameInfo(CMPAStream& stream, std::uint32_t offset, bool confirmNext, bool exact, bool backwards,
                  const CMPAHeader* compareTo);

    const CMPAHeader& GetHeader() const { return m_header; }
    // File position of the header.
    std::uint32_t GetOffset() const { return m_offset; }
    std::uint32_t GetLength() const { return m_length; }
    std::uint32_t GetEnd() const { return m_offset + m_length; }
    // No further frame follows before the end of the file.
    bool IsLast() const { return m_isLast; }

private:
    std::uint32_t m_offset;
    CMPAHeader m_header;
    std::uint32_t m_length;
    bool m_isLast = false;
};

}  // namespace mevo

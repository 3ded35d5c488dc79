/*
 * Locates one frame and can probe for its successor. CMPAHeader moves m_offset to the header it
 * finds, so m_offset must stay declared before m_header, and m_length after it.
 */
#include "mpeg/mpa_frame_info.h"

#include "mpeg/mpa_end_of_file_exception.h"
#include "platform/debug.h"

namespace mevo {

CMPAFrameInfo::CMPAFrameInfo(CMPAStream& stream, std::uint32_t offset, bool confirmNext, bool exact, bool backwards,
                             const CMPAHeader* compareTo)
    : m_offset(offset),
      m_header(stream, m_offset, exact, backwards, compareTo),
      m_length(m_header.GetFrameLength())
{
    if (!confirmNext) return;
    try {
        // Passing false for confirmNext keeps the probe from chaining through the file.
        CMPAFrameInfo next(stream, GetEnd(), false, true, false, &m_header);
    } catch (const CMPAEndOfFileException&) {
        m_isLast = true;
    } catch (const CMPAException&) {
        OutputDebugStringA("Didn't find subsequent frame\n");
    }
}

}  // namespace mevo

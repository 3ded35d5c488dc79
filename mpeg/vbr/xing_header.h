// Xing header ("Xing", or "Info" for constant bitrate) after the side
// information of the first frame, optionally followed by a LAME tag.
#pragma once

#include "mpeg/vbr/lame_tag.h"
#include "mpeg/vbr/vbr_header.h"

namespace mevo {

class CXINGHeader final : public CVBRHeader {
public:
    // Reads the header whose magic stands at offset.
    CXINGHeader(CMPAStream& stream, std::uint32_t offset);

    // null when the encoder wrote none.
    const CLAMETag* GetLAMETag() const { return m_lameTag.get(); }

private:
    std::unique_ptr<CLAMETag> m_lameTag;
};

}  // namespace mevo

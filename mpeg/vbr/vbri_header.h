// Fraunhofer's VBRI header, 32 bytes after the side information of the
// first frame (at byte 36).
#pragma once

#include "mpeg/vbr/vbr_header.h"

namespace mevo {

class CVBRIHeader final : public CVBRHeader {
public:
    // Reads the header whose magic stands at offset; firstFrame gives the
    // samples per frame and sample rate for the length.
    CVBRIHeader(CMPAStream& stream, std::uint32_t offset, const CMPAHeader& firstFrame);

    // Encoder delay in samples.
    float GetDelay() const { return m_delay; }
    std::uint32_t GetTableScale() const { return m_tableScale; }
    std::uint32_t GetBytesPerTableEntry() const { return m_bytesPerEntry; }
    std::uint32_t GetFramesPerTableEntry() const { return m_framesPerEntry; }
    std::uint32_t GetVersion() const { return m_version; }
    // Whole seconds of audio.
    std::uint32_t GetLengthSec() const { return m_lengthSec; }

private:
    float m_delay = 0.0f;
    std::uint32_t m_tableScale = 0;
    std::uint32_t m_bytesPerEntry = 0;
    std::uint32_t m_framesPerEntry = 0;
    std::uint32_t m_version = 0;
    std::uint32_t m_lengthSec = 0;
};

}  // namespace mevo

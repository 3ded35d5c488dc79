// The LAME encoder's tag, 120 bytes after the Xing magic.
#pragma once

#include "mpeg/tags/tag.h"

namespace mevo {

class CLAMETag final : public CTag {
public:
    // "LAME3.99." or "LAME3.100": name, version, and a full stop when the
    // version is short.
    static constexpr std::uint32_t kVersionTextSize = 9;

    // Reads the tag at offset, which begins with "LAME".
    CLAMETag(CMPAStream& stream, std::uint32_t offset);

    const std::u16string& GetEncoder() const { return m_encoder; }
    // Hz; 0 in a simple tag.
    std::uint32_t GetLowpassFrequency() const { return m_lowpassFrequency; }
    std::uint8_t GetEncodingFlags() const { return m_encodingFlags; }
    // The high nibble of its byte, kept in place.
    std::uint8_t GetTagRevision() const { return m_tagRevision; }
    std::uint8_t GetVBRMethod() const { return m_vbrMethod; }
    // Written by an encoder before version 3.90: only the encoder text.
    bool IsSimpleTag() const { return m_simpleTag; }

private:
    // The version written in the characters after "LAME".
    static float ReadVersion(CMPAStream& stream, std::uint32_t offset);

    std::u16string m_encoder;
    std::uint32_t m_lowpassFrequency = 0;
    std::uint8_t m_encodingFlags = 0;
    std::uint8_t m_tagRevision = 0;
    std::uint8_t m_vbrMethod = 0;
    bool m_simpleTag = false;
};

}  // namespace mevo

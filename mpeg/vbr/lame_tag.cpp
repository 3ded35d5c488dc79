#include "mpeg/vbr/lame_tag.h"

#include "mpeg/byte_text.h"

namespace mevo {
namespace {

constexpr std::uint32_t kTextSize = 20;  // what an encoder before 3.90 wrote
constexpr std::uint32_t kVersionStart = 4;

// Encoders from 3.90 on write the full tag. Their minor version is a whole
// number ("3.100" follows "3.99"), so it is compared as one, not as a
// fraction.
bool WritesFullTag(std::span<const BYTE> versionText)
{
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t minorDigits = 0;
    bool afterStop = false;
    for (const BYTE b : versionText) {
        if (b == '.' && !afterStop) {
            afterStop = true;
        } else if (b >= '0' && b <= '9') {
            std::uint32_t& part = afterStop ? minor : major;
            part = part * 10 + static_cast<std::uint32_t>(b - '0');
            if (afterStop) ++minorDigits;
        } else {
            break;
        }
    }
    if (minorDigits == 1) minor *= 10;  // "3.9" is 3.90
    return major > 3 || (major == 3 && minor >= 90);
}

}  // namespace

float CLAMETag::ReadVersion(CMPAStream& stream, std::uint32_t offset)
{
    return DecimalNumber(stream.ReadSpan(kTextSize, offset, false).subspan(kVersionStart, 4));
}

CLAMETag::CLAMETag(CMPAStream& stream, std::uint32_t offset) : CTag(u"LAME", ReadVersion(stream, offset), offset, 0)
{
    const auto text = stream.ReadSpan(kTextSize, offset, false);
    m_simpleTag = !WritesFullTag(text.subspan(kVersionStart, kVersionTextSize - kVersionStart));
    if (m_simpleTag) {
        m_encoder = Latin1Text(text);
        return;
    }
    m_encoder = Latin1Text(text.first(kVersionTextSize));
    if (m_encoder[kVersionTextSize - 1] == u'.') m_encoder.pop_back();

    std::uint32_t position = offset + kVersionTextSize;
    const auto info = stream.ReadSpan(11, position, false);
    // Byte 9: tag revision (high nibble) and VBR method (low nibble);
    // byte 10: lowpass frequency in units of 100 Hz; byte 19: encoding flags.
    m_tagRevision = info[0] & 0xF0;
    m_vbrMethod = info[0] & 0x0F;
    m_lowpassFrequency = info[1] * 100u;
    m_encodingFlags = info[10];
}

}  // namespace mevo

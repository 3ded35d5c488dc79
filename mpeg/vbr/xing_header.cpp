#include "mpeg/vbr/xing_header.h"

#include "mpeg/byte_text.h"

namespace mevo {
namespace {

// Which optional fields follow the flags, in this order.
constexpr std::uint32_t kFramesPresent = 0x1;
constexpr std::uint32_t kBytesPresent = 0x2;
constexpr std::uint32_t kTocPresent = 0x4;
constexpr std::uint32_t kQualityPresent = 0x8;
constexpr std::uint32_t kTocEntries = 100;
// The LAME tag stands at a fixed distance from the magic, whatever the flags.
constexpr std::uint32_t kLameTagDistance = 120;

}  // namespace

CXINGHeader::CXINGHeader(CMPAStream& stream, std::uint32_t offset) : CVBRHeader(offset)
{
    std::uint32_t position = offset + 4;
    const std::uint32_t flags = stream.ReadBigEndian(4, position, true);
    if (flags & kFramesPresent) m_frames = stream.ReadBigEndian(4, position, true);
    if (flags & kBytesPresent) m_bytes = stream.ReadBigEndian(4, position, true);
    if (flags & kTocPresent) {
        const auto toc = stream.ReadSpan(kTocEntries, position, true);
        m_toc.assign(toc.begin(), toc.end());
    }
    if (flags & kQualityPresent) m_quality = stream.ReadBigEndian(4, position, true);

    std::uint32_t lamePosition = offset + kLameTagDistance;
    if (HasMagic(stream.ReadSpan(CLAMETag::kVersionTextSize, lamePosition, false), "LAME"))
        m_lameTag = std::make_unique<CLAMETag>(stream, lamePosition);
}

}  // namespace mevo

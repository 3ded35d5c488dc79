#include "mpeg/vbr/vbr_header.h"

#include "mpeg/byte_text.h"
#include "mpeg/vbr/vbri_header.h"
#include "mpeg/vbr/xing_header.h"

namespace mevo {
namespace {

// VBRI stands at a fixed place: after the header and 32 bytes of side
// information, whatever the channel mode.
constexpr std::uint32_t kVBRIOffset = 36;

}  // namespace

CVBRHeader::~CVBRHeader() = default;

std::unique_ptr<CVBRHeader> CVBRHeader::Find(CMPAStream& stream, const CMPAFrameInfo& firstFrame)
{
    const CMPAHeader& header = firstFrame.GetHeader();
    std::uint32_t xing = firstFrame.GetOffset() + 4 + header.GetSideInfoLength();
    const auto magic = stream.ReadSpan(4, xing, false);
    if (HasMagic(magic, "Xing") || HasMagic(magic, "Info")) return std::make_unique<CXINGHeader>(stream, xing);

    std::uint32_t vbri = firstFrame.GetOffset() + kVBRIOffset;
    if (HasMagic(stream.ReadSpan(4, vbri, false), "VBRI")) return std::make_unique<CVBRIHeader>(stream, vbri, header);
    return nullptr;
}

}  // namespace mevo

#include "components/wave/plain_format_tag.h"

#include <cstring>

namespace mevo::components {
namespace {
// The KSDATAFORMAT base GUID after its first field, as stored in the file:
// Data2, Data3 little-endian, then Data4.
constexpr BYTE kSubformatBaseTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr std::size_t kSubformatOffset = 24;  // WAVEFORMATEX, wValidBitsPerSample, dwChannelMask
}  // namespace

WORD PlainFormatTag(const BYTE* format, std::size_t size)
{
    if (size < 2) return 0;
    WORD tag = static_cast<WORD>(format[0] | format[1] << 8);
    if (tag != WAVE_FORMAT_EXTENSIBLE) return tag;
    if (size < kExtensibleFormatSize) return 0;
    const BYTE* sub = format + kSubformatOffset;
    if (sub[2] != 0 || sub[3] != 0 || std::memcmp(sub + 4, kSubformatBaseTail, sizeof kSubformatBaseTail) != 0)
        return 0;
    return static_cast<WORD>(sub[0] | sub[1] << 8);
}

}  // namespace mevo::components

#include "common/g711_tables.h"

#include <cstddef>

namespace mevo {
namespace {

// A-law: the code is stored with its even bits inverted; bit 7 set means
// positive. Segment 0 is linear, every further segment doubles the step.
constexpr std::int16_t ALawValue(int code)
{
    const int a = code ^ 0x55;
    const int segment = (a & 0x70) >> 4;
    int magnitude = (a & 0x0F) << 4;
    magnitude += segment == 0 ? 8 : 0x108;
    if (segment > 1) magnitude <<= segment - 1;
    return static_cast<std::int16_t>((a & 0x80) ? magnitude : -magnitude);
}

// mu-law: the code is stored inverted; bit 7 set means negative. The biased
// magnitude (mantissa + 33) is shifted by the exponent and the bias removed.
constexpr std::int16_t MuLawValue(int code)
{
    const int u = ~code & 0xFF;
    const int biased = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
    return static_cast<std::int16_t>((u & 0x80) ? 0x84 - biased : biased - 0x84);
}

constexpr SampleTable16 MakeTable(std::int16_t (*rule)(int))
{
    SampleTable16 table{};
    for (int code = 0; code < 256; ++code) table[static_cast<std::size_t>(code)] = rule(code);
    return table;
}

}  // namespace

constexpr SampleTable16 kALawTable = MakeTable(ALawValue);
constexpr SampleTable16 kMuLawTable = MakeTable(MuLawValue);

}  // namespace mevo

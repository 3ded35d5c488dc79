// The 256-entry decoding tables of the 8-bit input formats, on the 16-bit
// scale: unsigned 8-bit PCM ((b - 128) x 256) here, the G.711 A-law and
// mu-law expansions from common/. Constant data, shared by every converter.
#pragma once

#include "common/g711_tables.h"

#include <array>
#include <cstdint>

namespace mevo {

using SampleTableFloat = std::array<float, 256>;

extern const SampleTableFloat kPcm8FloatTable;
extern const SampleTable16 kPcm8IntTable;

}  // namespace mevo

// The ITU-T G.711 A-law and mu-law expansions of one byte to a sample on the
// 16-bit scale. Constant data, shared by the converter and the decoder.
#pragma once

#include <array>
#include <cstdint>

namespace mevo {

using SampleTable16 = std::array<std::int16_t, 256>;

extern const SampleTable16 kALawTable;   // extremes +-32256
extern const SampleTable16 kMuLawTable;  // extremes +-32124

}  // namespace mevo

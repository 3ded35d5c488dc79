// The 256-entry decoding tables of the 8-bit input formats, on the 16-bit
// scale: unsigned 8-bit PCM ((b - 128) x 256) and the ITU-T G.711 A-law and
// mu-law expansions. Constant data, shared by every converter.
#pragma once

#include <array>
#include <cstdint>

namespace mevo {

using SampleTable16 = std::array<std::int16_t, 256>;
using SampleTableFloat = std::array<float, 256>;

extern const SampleTableFloat kPcm8FloatTable;
extern const SampleTable16 kPcm8IntTable;
extern const SampleTable16 kALawTable;   // extremes +-32256
extern const SampleTable16 kMuLawTable;  // extremes +-32124

}  // namespace mevo

// Which wave formats the converter takes as input and as output.
#pragma once

#include <mevoaudec/wave_format.h>

namespace mevo {

// format holds the first min(nDeclaredSize, 18) bytes of the caller's record,
// the rest zero. Input: PCM of 8, 16, 20, 24 or 32 bits, 32-bit IEEE float,
// 8-bit A-law or mu-law (the last three only with a full 18-byte record);
// output: PCM of 16 or 24 bits, 32-bit float. Always 1 or 2 channels and at
// least 4000 frames per second.
bool IsAcceptedFormat(const WAVEFORMATEX& format, LONG nDeclaredSize, bool bOutput);

}  // namespace mevo

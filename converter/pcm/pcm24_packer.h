// Packs float frames (full scale 1.0) into 24-bit little-endian PCM.
#pragma once

#include <mevoaudec/types.h>

namespace mevo {

// Writes nFrames x nChannels 3-byte samples to pOut: each sample is scaled
// by 2^31, saturated to 32 bits and truncated toward zero, and its top three
// bytes are kept (+1.0 and above give 0x7FFFFF, -1.0 gives 0x800000).
// *pnOutBytes becomes nFrames x nBlockAlign. E_POINTER for a null pointer,
// E_INVALIDARG for nFrames below 1.
HRESULT PackPcm24(const float* pIn, LONG nFrames, LONG nChannels, LONG nBlockAlign, BYTE* pOut, LONG* pnOutBytes);

}  // namespace mevo

// The input formats the decoder knows, how each is decoded, and the test a
// format record passes before the decoder takes it.
#pragma once

#include <mevoaudec/wave_format.h>

namespace mevo {

enum class EDecodedBy { None, CodecManager, OwnTable };

struct SDecoderFormat {
    WORD tag;
    const char16_t* name;  // null for none
    EDecodedBy decodedBy;
    bool indexRequired;
    bool acceptedWhenChecked;  // with bCheckSupported TRUE
};

// The row of a tag; tags the table does not name get the codec manager's row
// without a name, refused when support is checked.
const SDecoderFormat& DecoderFormatOf(WORD tag);

// The format test: E_UNEXPECTED for a record shorter than 18 bytes;
// E_INVALIDARG for nBlockAlign 0, a rate below 8000, no channels, PCM, or
// G.711 that is not 8 bits a sample; E_NOTIMPL for a tag outside the table
// when support is checked; else S_OK.
HRESULT TestDecoderFormat(const BYTE* pFormat, LONG nFormatSize, BOOL bCheckSupported);

inline bool IsG711(WORD tag) { return tag == WAVE_FORMAT_ALAW || tag == WAVE_FORMAT_MULAW; }
inline bool IsAdpcm(WORD tag) { return tag == WAVE_FORMAT_ADPCM || tag == WAVE_FORMAT_IMA_ADPCM; }

}  // namespace mevo

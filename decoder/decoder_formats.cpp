/*
 * Maps a format tag to the way it is decoded and turns away records the decoder cannot take. The
 * lookup walks a constant table and falls back to one shared row, so the returned reference stays
 * valid for the whole program. The record test checks the header fields before the lookup, which
 * is why a bad field is reported ahead of an unsupported tag.
 */
#include "decoder/decoder_formats.h"

#include <cstring>

namespace mevo {
namespace {

constexpr SDecoderFormat kFormats[] = {
    {WAVE_FORMAT_PCM, nullptr, EDecodedBy::None, false, false},
    {WAVE_FORMAT_ADPCM, u"ADPCM", EDecodedBy::CodecManager, false, true},
    {WAVE_FORMAT_ALAW, u"a-Law", EDecodedBy::OwnTable, false, true},
    {WAVE_FORMAT_MULAW, u"mu-Law", EDecodedBy::OwnTable, false, true},
    {WAVE_FORMAT_IMA_ADPCM, u"IMA ADPCM", EDecodedBy::CodecManager, false, true},
    {WAVE_FORMAT_MPEGLAYER3, u"MPEG Layer 3", EDecodedBy::CodecManager, true, true},
};
// The tag here stays 0 whatever was asked for, so callers keep their own.
constexpr SDecoderFormat kOther{0, nullptr, EDecodedBy::CodecManager, false, false};

}  // namespace

const SDecoderFormat& DecoderFormatOf(WORD tag)
{
    for (const SDecoderFormat& format : kFormats)
        if (format.tag == tag) return format;
    return kOther;
}

HRESULT TestDecoderFormat(const BYTE* pFormat, LONG nFormatSize, BOOL bCheckSupported)
{
    if (nFormatSize < static_cast<LONG>(sizeof(WAVEFORMATEX))) return E_UNEXPECTED;
    WAVEFORMATEX format;
    // Copying the header lets pFormat have any alignment.
    std::memcpy(&format, pFormat, sizeof format);
    if (format.nBlockAlign < 1 || format.nSamplesPerSec < 8000 || format.nChannels < 1) return E_INVALIDARG;
    const SDecoderFormat& row = DecoderFormatOf(format.wFormatTag);
    if (row.decodedBy == EDecodedBy::None) return E_INVALIDARG;
    // The tables expand one byte to one sample: other widths would divide by
    // zero or leave bytes reported as used unread.
    if (row.decodedBy == EDecodedBy::OwnTable && format.wBitsPerSample != 8) return E_INVALIDARG;
    if (bCheckSupported && !row.acceptedWhenChecked) return E_NOTIMPL;
    return S_OK;
}

}  // namespace mevo

/*
 * Takes the decoder object from a format record to PCM: it probes and holds the input format,
 * describes the output, and converts blocks by table or through the codec stream. A format comes
 * first, from SetInFormat or an index file; Init then sets the buffer sizes and, for codec
 * formats, opens the stream, and Convert checks its blocks against those sizes. Close drops
 * everything held. A failed stream open or codec call runs it too, so the caller has to set the
 * format again after such an error.
 */
#include "decoder/mevo_audio_decoder.h"

#include <mevoaudec/bstr.h>

#include "common/fill_wave_format.h"
#include "common/g711_tables.h"
#include "decoder/decoder_formats.h"

#include <cstring>

using mevo::EDecodedBy;

namespace {

WAVEFORMATEX HeadOf(const BYTE* pFormat)
{
    WAVEFORMATEX head;
    std::memcpy(&head, pFormat, sizeof head);
    return head;
}

WAVEFORMATEX PcmFor(const WAVEFORMATEX& input)
{
    WAVEFORMATEX out;
    mevo::FillWaveFormat(out, WAVE_FORMAT_PCM, input.nSamplesPerSec, input.nChannels, 16);
    return out;
}

// Whether the codec manager can decode the record to PCM: a query first,
// then a real stream, closed again at once.
bool CodecManagerDecodes(const BYTE* pFormat, LONG nFormatSize)
{
    const std::vector<BYTE> record = mevo::CodecSourceFormat(pFormat, static_cast<DWORD>(nFormatSize));
    const auto* source = reinterpret_cast<const WAVEFORMATEX*>(record.data());
    const WAVEFORMATEX pcm = PcmFor(*source);
    if (acmStreamOpen(nullptr, nullptr, source, &pcm, nullptr, 0, 0, ACM_STREAMOPENF_QUERY) == MMSYSERR_NOERROR)
        return true;
    HACMSTREAM stream = nullptr;
    // The query ran without NONREALTIME, so a codec that refuses only because it cannot keep up in
    // real time can still be accepted here.
    if (acmStreamOpen(&stream, nullptr, source, &pcm, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) != MMSYSERR_NOERROR)
        return false;
    acmStreamClose(stream, 0);
    return true;
}

// The codec manager's name of a tag, empty when it has none.
std::u16string CodecManagerName(WORD tag)
{
    ACMFORMATTAGDETAILSW details{};
    details.cbStruct = sizeof details;
    details.dwFormatTag = tag;
    if (acmFormatTagDetailsW(nullptr, &details, ACM_FORMATTAGDETAILSF_FORMATTAG) != MMSYSERR_NOERROR) return {};
    // A zero forced into the last place keeps the string built below from reading past the array.
    details.szFormatTag[ACMFORMATTAGDETAILS_FORMATTAG_CHARS - 1] = u'\0';
    return details.szFormatTag;
}

}  // namespace

WAVEFORMATEX CMevoAudioDecoder::OutputFormat() const { return PcmFor(*InputFormat()); }

STDMETHODIMP CMevoAudioDecoder::GetFormatInformation(BYTE* pInputWaveFormat, LONG nFormatSize, LONG* pbIsFormatKnown,
                                                     LONG* pbIndexRequired, BSTR* pbstrFormatName)
try {
    if (!pInputWaveFormat) return E_POINTER;
    // With the support check on, a tag outside the table comes back as E_NOTIMPL, which the codec
    // manager probe below may still turn into S_OK.
    HRESULT hr = mevo::TestDecoderFormat(pInputWaveFormat, nFormatSize, TRUE);
    // E_INVALIDARG alone does not tell a broken header from PCM or G.711 of a wrong width, so the
    // fields are tested again. The latter two go on and still fill the outputs while hr stays an
    // error. The length test stands first so that HeadOf never reads a short record.
    const bool valid = nFormatSize >= static_cast<LONG>(sizeof(WAVEFORMATEX)) && [&] {
        const WAVEFORMATEX head = HeadOf(pInputWaveFormat);
        return head.nBlockAlign >= 1 && head.nSamplesPerSec >= 8000 && head.nChannels >= 1;
    }();
    if (!valid) {
        if (pbIsFormatKnown) *pbIsFormatKnown = FALSE;
        if (pbstrFormatName) *pbstrFormatName = nullptr;
        return hr;
    }
    const WORD tag = HeadOf(pInputWaveFormat).wFormatTag;
    const mevo::SDecoderFormat& row = mevo::DecoderFormatOf(tag);
    std::u16string name = row.name ? row.name : u"";
    bool viaCodecManager = false;
    if (row.decodedBy == EDecodedBy::CodecManager && (hr == S_OK || hr == E_NOTIMPL)) {
        viaCodecManager = true;
        hr = CodecManagerDecodes(pInputWaveFormat, nFormatSize) ? S_OK : E_FAIL;
        // The manager's own name replaces the table's whenever it has one, even if the probe has
        // just failed.
        if (std::u16string managerName = CodecManagerName(tag); !managerName.empty()) name = std::move(managerName);
    }
    if (pbIndexRequired) *pbIndexRequired = row.indexRequired ? TRUE : FALSE;
    // Known means decoded by the built-in tables. An MPEG Layer 3 record that the codec manager
    // can decode returns S_OK but reports FALSE here, while 8-bit a-Law reports TRUE.
    if (pbIsFormatKnown) *pbIsFormatKnown = hr == S_OK && !viaCodecManager ? TRUE : FALSE;
    if (pbstrFormatName) {
        *pbstrFormatName = nullptr;
        // Without a name the caller gets a null BSTR, not an empty one; a string that is returned
        // is the caller's to free.
        if (!name.empty()) {
            *pbstrFormatName = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
            if (!*pbstrFormatName) return E_OUTOFMEMORY;
        }
    }
    return hr;
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CMevoAudioDecoder::SetInFormat(BYTE* pInputWaveFormat, LONG nFormatSize, LONG nTotalAudioSizeBytes,
                                            LONG bCheckSupported, LONG* pbIndexRequired)
try {
    if (!pInputWaveFormat) return E_POINTER;
    if (HRESULT hr = mevo::TestDecoderFormat(pInputWaveFormat, nFormatSize, bCheckSupported); FAILED(hr)) return hr;
    // The copy is made before anything held goes: a failure keeps the old format.
    std::vector<BYTE> copy(pInputWaveFormat, pInputWaveFormat + nFormatSize);
    // The stream belongs to the old format. Codec input needs a new Init before Convert takes it,
    // while G.711 can be converted with just the table set below.
    m_codec.Close();
    m_inputBufferSize = m_outputBufferSize = 0;
    m_inputFormat = std::move(copy);
    m_checkSupported = bCheckSupported;
    const WORD tag = InputFormat()->wFormatTag;
    // ConvertG711 reads the table without a null check and relies on the pointer changing together
    // with the held tag.
    m_g711Table = tag == WAVE_FORMAT_ALAW    ? mevo::kALawTable.data()
                  : tag == WAVE_FORMAT_MULAW ? mevo::kMuLawTable.data()
                                             : nullptr;
    if (pbIndexRequired) *pbIndexRequired = mevo::DecoderFormatOf(tag).indexRequired ? TRUE : FALSE;
    // The size is taken as an unsigned bit pattern, so totals from 2 GiB up arrive as negative
    // numbers: -1 becomes 4294967295.
    m_totalAudioBytes = static_cast<std::uint32_t>(nTotalAudioSizeBytes);
    return S_OK;
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CMevoAudioDecoder::GetOutFormat(BYTE* pOutWaveFormat, LONG nFormatSize)
{
    if (!pOutWaveFormat) return E_POINTER;
    if (nFormatSize < static_cast<LONG>(sizeof(WAVEFORMATEX))) return E_INVALIDARG;
    if (!HasInputFormat()) return E_UNEXPECTED;
    const WAVEFORMATEX out = OutputFormat();
    std::memcpy(pOutWaveFormat, &out, sizeof out);
    return S_OK;
}

STDMETHODIMP CMevoAudioDecoder::GetBufferSize(LONG* pInSizeBytes, LONG* pOutSizeBytes, LONG* pBlockAlign)
{
    if (pInSizeBytes) *pInSizeBytes = static_cast<LONG>(m_inputBufferSize);
    if (pOutSizeBytes) *pOutSizeBytes = static_cast<LONG>(m_outputBufferSize);
    if (!pBlockAlign) return S_OK;
    // S_FALSE says that the sizes were delivered but that there is no alignment to give without a
    // format.
    if (!HasInputFormat()) return S_FALSE;
    const WAVEFORMATEX* in = InputFormat();
    // One G.711 frame in bytes: 8-bit stereo gives 2 * 8 / 8 = 2. Other formats report 1.
    const LONG align = mevo::IsG711(in->wFormatTag) ? in->nChannels * in->wBitsPerSample / 8 : 1;
    *pBlockAlign = align < 1 ? 1 : align;
    return S_OK;
}

STDMETHODIMP CMevoAudioDecoder::Convert(BYTE* pSrc, LONG nSizeBytesSrc, LONG* pRestBytesSrc, LONG bSrcLast, BYTE* pDst,
                                        LONG nSizeBytesDst, LONG* pBytesReturned, LONG* pDstLast)
try {
    if (!HasInputFormat()) return E_UNEXPECTED;
    if (!pSrc || !pDst || !pRestBytesSrc || !pBytesReturned || !pDstLast) return E_POINTER;
    if (nSizeBytesSrc <= 0 || nSizeBytesDst < 0) return E_INVALIDARG;
    if (!bSrcLast && static_cast<DWORD>(nSizeBytesSrc) < m_inputBufferSize) return E_INVALIDARG;
    // Without room for one whole output buffer the codec loop would end before its first call and
    // consume nothing.
    if (static_cast<DWORD>(nSizeBytesDst) < m_outputBufferSize) return E_INVALIDARG;
    const WORD tag = InputFormat()->wFormatTag;
    if (mevo::IsG711(tag))
        return ConvertG711(pSrc, nSizeBytesSrc, pRestBytesSrc, bSrcLast, pDst, nSizeBytesDst, pBytesReturned, pDstLast);
    if (m_checkSupported && !mevo::DecoderFormatOf(tag).acceptedWhenChecked) return E_NOTIMPL;
    if (!m_codec.IsOpen()) return E_UNEXPECTED;
    // The caller presents the unconsumed tail again with its next block. The end is reported only
    // when the last block has been used up, so a last block with a rest needs further calls.
    DWORD rest = 0, produced = 0;
    if (FAILED(m_codec.Convert(pSrc, static_cast<DWORD>(nSizeBytesSrc), bSrcLast != FALSE, pDst,
                               static_cast<DWORD>(nSizeBytesDst), rest, produced))) {
        // This is the object's own Close, so the format goes along with the stream and the next
        // Convert answers E_UNEXPECTED.
        Close();
        return E_FAIL;
    }
    *pRestBytesSrc = static_cast<LONG>(rest);
    *pBytesReturned = static_cast<LONG>(produced);
    *pDstLast = bSrcLast && rest == 0 ? TRUE : FALSE;
    return S_OK;
}
MEVO_CATCH_RETURN_HRESULT

HRESULT CMevoAudioDecoder::ConvertG711(const BYTE* pSrc, LONG nSizeBytesSrc, LONG* pRestBytesSrc, LONG bSrcLast,
                                       BYTE* pDst, LONG nSizeBytesDst, LONG* pBytesReturned, LONG* pDstLast) const
{
    const WAVEFORMATEX* in = InputFormat();
    // The output has at most two channels: more would not match it.
    if (in->nChannels > 2) return E_INVALIDARG;
    const LONG frameBytes = in->nChannels * in->wBitsPerSample / 8;
    // An odd byte count in 8-bit stereo would make the next block start on the wrong channel.
    if (frameBytes > 0 && nSizeBytesSrc % frameBytes != 0) return E_INVALIDARG;
    // Each source byte becomes a 16-bit sample, so 1000 bytes need 2000. The test is done in 64
    // bits, and once it passes, 2 * nSizeBytesSrc is no larger than a LONG, so the plain
    // arithmetic below cannot overflow.
    if (std::int64_t{nSizeBytesDst} < 2 * std::int64_t{nSizeBytesSrc}) return E_INVALIDARG;
    const std::int16_t* table = m_g711Table;
    for (LONG i = 0; i < nSizeBytesSrc; ++i) {
        const std::int16_t sample = table[pSrc[i]];
        std::memcpy(pDst + 2 * i, &sample, 2);
    }
    *pRestBytesSrc = 0;
    *pBytesReturned = 2 * nSizeBytesSrc;
    *pDstLast = bSrcLast;
    return S_OK;
}

HRESULT CMevoAudioDecoder::OpenCodecStream()
{
    const WAVEFORMATEX out = OutputFormat();
    if (FAILED(m_codec.Open(m_inputFormat.data(), static_cast<DWORD>(m_inputFormat.size()), out))) {
        Close();
        return E_FAIL;
    }
    // GetBufferSize and Convert read the object's own sizes, because the G.711 path fills them
    // without a stream.
    m_inputBufferSize = m_codec.InputBufferSize();
    m_outputBufferSize = m_codec.OutputBufferSize();
    return S_OK;
}

void CMevoAudioDecoder::SetG711BufferSizes()
{
    m_codec.Close();
    const WAVEFORMATEX* in = InputFormat();
    // Room for 1024 frames: 8-bit stereo gives 2 * 1024 * 8 / 8 = 2048 source bytes and 4096 bytes
    // of PCM.
    m_inputBufferSize = DWORD{in->nChannels} * 1024 * in->wBitsPerSample / 8;
    m_outputBufferSize = 2 * m_inputBufferSize;
}

// Forgets the format and the frame index too, unlike m_codec.Close(), and turns the support check
// back on. The destructor also calls it, and repeating it on a closed object just sets the same
// defaults again.
STDMETHODIMP CMevoAudioDecoder::Close()
{
    m_checkSupported = TRUE;
    m_inputFormat.clear();
    m_totalAudioBytes = 0;
    m_frameOffsets.clear();
    m_samplesPerFrame = 0;
    m_lastFrameSize = 0;
    m_codec.Close();
    m_inputBufferSize = 0;
    m_outputBufferSize = 0;
    m_g711Table = nullptr;
    return S_OK;
}

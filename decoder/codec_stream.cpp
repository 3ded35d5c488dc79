/*
 * Turns compressed audio into PCM through an ACM conversion stream. Open corrects a copy of the
 * input record, opens the stream, asks the codec for both buffer sizes and prepares one header
 * over two owned buffers. Convert then moves the caller's bytes through those buffers one codec
 * call at a time, and Close undoes it all. The header holds raw pointers into m_source and
 * m_destination, so neither may be resized while it is prepared. Conversion flags and the stall
 * count live on from one Convert to the next and start afresh after Close.
 */
#include "decoder/codec_stream.h"

#include <algorithm>
#include <cstring>

namespace mevo {

std::vector<BYTE> CodecSourceFormat(const BYTE* pFormat, DWORD nFormatSize)
{
    std::vector<BYTE> record(pFormat, pFormat + nFormatSize);
    WAVEFORMATEX head;
    std::memcpy(&head, record.data(), sizeof head);
    // A record of 18 bytes that claims 12 extra ones gets min(12, 0) = 0. nFormatSize must be at
    // least 18, or this subtraction wraps around.
    head.cbSize = static_cast<WORD>(std::min<DWORD>(head.cbSize, nFormatSize - sizeof head));
    std::memcpy(record.data(), &head, sizeof head);
    return record;
}

HRESULT CCodecStream::Open(const BYTE* pInFormat, DWORD nInFormatSize, const WAVEFORMATEX& outFormat)
{
    Close();
    const std::vector<BYTE> source = CodecSourceFormat(pInFormat, nInFormatSize);
    const auto* inFormat = reinterpret_cast<const WAVEFORMATEX*>(source.data());
    if (acmStreamOpen(&m_stream, nullptr, inFormat, &outFormat, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) !=
        MMSYSERR_NOERROR) {
        m_stream = nullptr;
        return E_FAIL;
    }
    // The smallest multiple of the output block above 32767 bytes, and its
    // multiples, until the codec can say what source fills one.
    const DWORD unit = (32767 / outFormat.nBlockAlign + 1) * outFormat.nBlockAlign;
    MMRESULT r = ACMERR_NOTPOSSIBLE;
    // With 4-byte output blocks unit is (8191 + 1) * 4 = 32768, so the requests run 32768, 65536
    // and on to 64 * 32768. An answer other than ACMERR_NOTPOSSIBLE, good or bad, ends the loop.
    for (DWORD i = 1; i <= 64 && r == ACMERR_NOTPOSSIBLE; ++i)
        r = acmStreamSize(m_stream, i * unit, &m_inputBufferSize, ACM_STREAMSIZEF_DESTINATION);
    if (r == MMSYSERR_NOERROR && m_inputBufferSize > 0 &&
        acmStreamSize(m_stream, m_inputBufferSize, &m_outputBufferSize, ACM_STREAMSIZEF_SOURCE) == MMSYSERR_NOERROR &&
        m_outputBufferSize > 0) {
        m_source.assign(m_inputBufferSize, 0);
        m_destination.assign(m_outputBufferSize, 0);
        m_header = {};
        m_header.cbStruct = sizeof m_header;
        m_header.pbSrc = m_source.data();
        m_header.cbSrcLength = m_inputBufferSize;
        m_header.pbDst = m_destination.data();
        m_header.cbDstLength = m_outputBufferSize;
        m_headerPrepared = acmStreamPrepareHeader(m_stream, &m_header, 0) == MMSYSERR_NOERROR;
        if (m_headerPrepared) return S_OK;
    }
    Close();
    return E_FAIL;
}

void CCodecStream::Close()
{
    if (m_stream) {
        if (m_headerPrepared) {
            // Convert shrinks cbSrcLength to the bytes of its latest call, but ACM wants a header
            // unprepared with the lengths it was prepared with.
            m_header.cbSrcLength = m_inputBufferSize;
            m_header.cbDstLength = m_outputBufferSize;
            acmStreamUnprepareHeader(m_stream, &m_header, 0);
        }
        acmStreamClose(m_stream, 0);
    }
    m_stream = nullptr;
    m_headerPrepared = false;
    m_conversionStarted = false;
    m_source = {};
    m_destination = {};
    m_inputBufferSize = 0;
    m_outputBufferSize = 0;
}

HRESULT CCodecStream::Convert(const BYTE* pSrc, DWORD nSrcBytes, bool bSrcLast, BYTE* pDst, DWORD nDstBytes,
                              DWORD& rest, DWORD& produced)
{
    if (!m_conversionStarted) {
        m_convertFlags = ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_BLOCKALIGN;
        m_stallCount = 0;
        m_conversionStarted = true;
    }
    DWORD left = nSrcBytes;
    DWORD written = 0;
    // The sum is 64-bit so that it cannot wrap. With an output buffer of 40000 and nDstBytes
    // 100000, two full calls write 80000 and a third is not made.
    while (left > 0 && std::uint64_t{written} + m_outputBufferSize <= nDstBytes) {
        const DWORD n = std::min(left, m_inputBufferSize);
        std::memcpy(m_source.data(), pSrc + (nSrcBytes - left), n);
        if (bSrcLast && left <= m_inputBufferSize)
            m_convertFlags = (m_convertFlags & ~ACM_STREAMCONVERTF_BLOCKALIGN) | ACM_STREAMCONVERTF_END;
        m_header.cbSrcLength = n;
        m_header.cbDstLength = m_outputBufferSize;
        if (acmStreamConvert(m_stream, &m_header, m_convertFlags) != MMSYSERR_NOERROR) return E_FAIL;
        // Capping both codec counts keeps left from wrapping below zero and the copy out of
        // m_destination within its size.
        const DWORD used = std::min(m_header.cbSrcLengthUsed, n);
        if (used == 0) {
            // A tail of a block that is not the last is no stall: its rest
            // comes with the caller's next block.
            if (!bSrcLast && n < m_inputBufferSize) break;
            if (++m_stallCount > 9) return E_FAIL;
        } else {
            m_stallCount = 0;
            m_convertFlags &= ~ACM_STREAMCONVERTF_START;
        }
        // Source left over means another codec call has to follow, so END is withdrawn; the next
        // pass sets it again.
        if (used != n) m_convertFlags &= ~ACM_STREAMCONVERTF_END;
        left -= used;
        const DWORD out = std::min(m_header.cbDstLengthUsed, m_outputBufferSize);
        std::memcpy(pDst + written, m_destination.data(), out);
        written += out;
    }
    rest = left;
    produced = written;
    return S_OK;
}

}  // namespace mevo

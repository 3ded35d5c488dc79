// CCodecStream: one conversion stream of the codec manager from a compressed
// input format to 16-bit PCM, with the source and destination buffers of its
// codec calls. The decoder opens it in Init and feeds it from Convert.
#pragma once

#include "platform/codec_manager.h"

#include <vector>

namespace mevo {

// The input record as the codec manager reads it: cbSize cut to the extra
// bytes the record really has.
std::vector<BYTE> CodecSourceFormat(const BYTE* pFormat, DWORD nFormatSize);

class CCodecStream {
public:
    CCodecStream() = default;
    ~CCodecStream() { Close(); }
    CCodecStream(const CCodecStream&) = delete;
    CCodecStream& operator=(const CCodecStream&) = delete;

    // Opens the stream and sizes its buffers: the input buffer takes the
    // source of the first multiple of 32 KiB (in output blocks) of PCM the
    // codec can size, the output buffer the most PCM that source gives.
    // Any failure leaves the stream closed and answers E_FAIL.
    HRESULT Open(const BYTE* pInFormat, DWORD nInFormatSize, const WAVEFORMATEX& outFormat);
    // Unprepares the header and closes the stream; sizes become 0.
    void Close();
    bool IsOpen() const { return m_stream != nullptr; }

    DWORD InputBufferSize() const { return m_inputBufferSize; }
    DWORD OutputBufferSize() const { return m_outputBufferSize; }

    // One block of the caller's through codec calls of at most the input
    // buffer size, while another output buffer fits into nDstBytes. rest is
    // the unconsumed tail, produced the PCM bytes written. E_FAIL on a codec
    // error or a stall of ten calls in a row that consume nothing.
    HRESULT Convert(const BYTE* pSrc, DWORD nSrcBytes, bool bSrcLast, BYTE* pDst, DWORD nDstBytes, DWORD& rest,
                    DWORD& produced);

private:
    HACMSTREAM m_stream = nullptr;
    ACMSTREAMHEADER m_header{};
    std::vector<BYTE> m_source;       // input buffer size bytes
    std::vector<BYTE> m_destination;  // output buffer size bytes
    DWORD m_inputBufferSize = 0;      // source bytes of one codec call
    DWORD m_outputBufferSize = 0;     // destination bytes of one codec call
    bool m_headerPrepared = false;
    bool m_conversionStarted = false;
    int m_stallCount = 0;      // codec calls in a row that consumed no source bytes
    DWORD m_convertFlags = 0;  // ACM_STREAMCONVERTF_* of the next codec call
};

}  // namespace mevo

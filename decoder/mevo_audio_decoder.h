// CMevoAudioDecoder: compressed audio handed in block by block comes out as
// 16-bit PCM. G.711 is expanded by the shared tables, everything else goes
// through one codec-manager stream; MPEG audio is positioned through a frame
// index file. Calls on one object must not overlap; the object holds no lock.
#pragma once

#include <mevoaudec/decoder.h>
#include <mevoaudec/wave_format.h>

#include "decoder/codec_stream.h"
#include "frame/com_object.h"
#include "module/mevoaudec_module.h"

#include <array>
#include <cstdint>
#include <vector>

class CMevoAudioDecoder : public mevo::CComObjectRoot, public IMevoAudioDecoder {
public:
    using ModuleType = CMevoAuDecModule;
    using Interfaces = mevo::InterfaceList<IMevoAudioDecoder>;

    CMevoAudioDecoder() = default;
    ~CMevoAudioDecoder() { Close(); }
    CMevoAudioDecoder(const CMevoAudioDecoder&) = delete;
    CMevoAudioDecoder& operator=(const CMevoAudioDecoder&) = delete;

    STDMETHODIMP GetFormatInformation(BYTE* pInputWaveFormat, LONG nFormatSize, LONG* pbIsFormatKnown,
                                      LONG* pbIndexRequired, BSTR* pbstrFormatName) override;
    STDMETHODIMP SetInFormat(BYTE* pInputWaveFormat, LONG nFormatSize, LONG nTotalAudioSizeBytes,
                             LONG bCheckSupported, LONG* pbIndexRequired) override;
    STDMETHODIMP SetIndexFile(BSTR bstrIndexFilePath, BSTR bstrSourceFilePath) override;
    STDMETHODIMP GetDuration(double* pSec) override;
    STDMETHODIMP GetOutFormat(BYTE* pOutWaveFormat, LONG nFormatSize) override;
    STDMETHODIMP Init(double dTimeStart, double dTimeStop, LONG* pStartPos, LONG* pStopPos,
                      LONG* pNumSkipBytes) override;
    STDMETHODIMP GetBufferSize(LONG* pInSizeBytes, LONG* pOutSizeBytes, LONG* pBlockAlign) override;
    STDMETHODIMP Convert(BYTE* pSrc, LONG nSizeBytesSrc, LONG* pRestBytesSrc, LONG bSrcLast, BYTE* pDst,
                         LONG nSizeBytesDst, LONG* pBytesReturned, LONG* pDstLast) override;
    STDMETHODIMP Close() override;

private:
    const WAVEFORMATEX* InputFormat() const { return reinterpret_cast<const WAVEFORMATEX*>(m_inputFormat.data()); }
    bool HasInputFormat() const { return !m_inputFormat.empty(); }
    WAVEFORMATEX OutputFormat() const;
    // The stream's length in samples per channel, or the error GetDuration gives.
    HRESULT SampleCount(std::uint64_t& samples) const;
    // Opens the codec stream for the held format, closing the object on failure.
    HRESULT OpenCodecStream();
    HRESULT InitMpeg(std::uint64_t s0, std::uint64_t s1, LONG* pStartPos, LONG* pStopPos, LONG* pNumSkipBytes);
    HRESULT InitAdpcm(std::uint64_t s0, std::uint64_t s1, LONG* pStartPos, LONG* pStopPos, LONG* pNumSkipBytes);
    HRESULT InitG711(std::uint64_t s0, std::uint64_t s1, LONG* pStartPos, LONG* pStopPos, LONG* pNumSkipBytes);
    void SetG711BufferSizes();
    HRESULT ConvertG711(const BYTE* pSrc, LONG nSizeBytesSrc, LONG* pRestBytesSrc, LONG bSrcLast, BYTE* pDst,
                        LONG nSizeBytesDst, LONG* pBytesReturned, LONG* pDstLast) const;

    std::vector<BYTE> m_inputFormat;        // the held record, or the MPEG one built from an index
    std::vector<std::uint32_t> m_frameOffsets;  // absolute byte positions of the MPEG frames
    std::uint32_t m_samplesPerFrame = 0;
    std::uint32_t m_lastFrameSize = 0;      // bytes
    std::uint32_t m_totalAudioBytes = 0;
    mevo::CCodecStream m_codec;
    DWORD m_inputBufferSize = 0;            // source bytes a Convert block has at least, but the last
    DWORD m_outputBufferSize = 0;           // destination bytes a Convert call needs at least
    const std::int16_t* m_g711Table = nullptr;  // the expansion of the held a-Law or mu-Law format
    BOOL m_checkSupported = TRUE;
};

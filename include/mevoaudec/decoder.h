// The audio decoder's interface: compressed audio handed in block by block
// comes out as 16-bit PCM. One method table holds the three IUnknown slots and
// then these methods in order. I4 parameters are 32-bit signed, R8 doubles,
// UI1* byte pointers; flags (b...) are I4 values, TRUE being non-zero.
// Byte positions and sizes are 32-bit: positions above 2^31 - 1 arrive as
// their unsigned bit pattern.
#pragma once

#include <mevoaudec/identifiers.h>
#include <mevoaudec/unknown.h>

struct IMevoAudioDecoder : IUnknown {
    STDMETHOD(GetFormatInformation)(BYTE* pInputWaveFormat, LONG nFormatSize, LONG* pbIsFormatKnown,
                                    LONG* pbIndexRequired, BSTR* pbstrFormatName) PURE;
    STDMETHOD(SetInFormat)(BYTE* pInputWaveFormat, LONG nFormatSize, LONG nTotalAudioSizeBytes,
                           LONG bCheckSupported, LONG* pbIndexRequired) PURE;
    STDMETHOD(SetIndexFile)(BSTR bstrIndexFilePath, BSTR bstrSourceFilePath) PURE;
    STDMETHOD(GetDuration)(double* pSec) PURE;
    STDMETHOD(GetOutFormat)(BYTE* pOutWaveFormat, LONG nFormatSize) PURE;
    STDMETHOD(Init)(double dTimeStart, double dTimeStop, LONG* pStartPos, LONG* pStopPos, LONG* pNumSkipBytes) PURE;
    STDMETHOD(GetBufferSize)(LONG* pInSizeBytes, LONG* pOutSizeBytes, LONG* pBlockAlign) PURE;
    STDMETHOD(Convert)(BYTE* pSrc, LONG nSizeBytesSrc, LONG* pRestBytesSrc, LONG bSrcLast, BYTE* pDst,
                       LONG nSizeBytesDst, LONG* pBytesReturned, LONG* pDstLast) PURE;
    STDMETHOD(Close)() PURE;

protected:
    ~IMevoAudioDecoder() = default;
};
MEVO_DECLARE_INTERFACE_ID(IMevoAudioDecoder, IID_IMevoAudioDecoder);

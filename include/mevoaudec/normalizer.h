// The audio normaliser's interfaces. Each extends the one before; one method
// table holds the three IUnknown slots and then these methods in order.
// I4 parameters are 32-bit signed, R8 doubles, UI1* byte pointers; strings are
// BSTRs, out-strings freed by the caller. Levels are linear factors of full
// scale unless the name ends in _dB; data rates are in KB (1024 bytes) per second.
#pragma once

#include <mevoaudec/identifiers.h>
#include <mevoaudec/unknown.h>

struct IMevoAudioNormalizer : IUnknown {
    STDMETHOD(GetSupportedExt)(BSTR* pstrExt) PURE;
    STDMETHOD(SetFile)(BSTR bstrFilePath, LONG* pnAudioStreams, LONG* pbMustBeIndexed) PURE;
    STDMETHOD(GetAudioInfo)(LONG* pnChannels, double* pdDurSec) PURE;
    STDMETHOD(SetMevoIniFile)(BSTR bstrMevoIniFilePath) PURE;
    STDMETHOD(GetMevoIniAudioVolume)(double* pdVol) PURE;
    STDMETHOD(put_MaxDataRate)(LONG nMaxKBytePerSec) PURE;
    STDMETHOD(get_MaxDataRate)(LONG* pnMaxKBytePerSec) PURE;
    // An eNormalizeAudioMode value.
    STDMETHOD(put_NormalizeMode)(LONG nMode) PURE;
    STDMETHOD(get_NormalizeMode)(LONG* pnMode) PURE;
    STDMETHOD(put_Level)(double dLevel) PURE;
    STDMETHOD(get_Level)(double* pdLevel) PURE;
    STDMETHOD(put_Level_dB)(double dLev_dB) PURE;
    STDMETHOD(get_Level_dB)(double* pdLev_dB) PURE;
    STDMETHOD(Start)() PURE;
    // *pbPercent 0 to 100; *phr the result of the pass so far.
    STDMETHOD(GetProgress)(BYTE* pbPercent, HRESULT* phr) PURE;
    STDMETHOD(GetOutVolume)(double* pdVol, double* pdB, BSTR* pstrMevoIniVol) PURE;
    STDMETHOD(GetAudioConverter)(IUnknown** ppConv) PURE;
    STDMETHOD(Stop)() PURE;
    STDMETHOD(Close)() PURE;
    // nWAVMode is an eWriteWAVMode value.
    STDMETHOD(SetWriteOutWAV)(BSTR bstrWAVFile, LONG nWAVMode) PURE;
    STDMETHOD(put_WAVDataRate)(LONG nMaxKBytePerSec) PURE;
    STDMETHOD(get_WAVDataRate)(LONG* pnMaxKBytePerSec) PURE;

protected:
    ~IMevoAudioNormalizer() = default;
};
MEVO_DECLARE_INTERFACE_ID(IMevoAudioNormalizer, IID_IMevoAudioNormalizer);

struct IMevoAudioNormalizer2 : IMevoAudioNormalizer {
    STDMETHOD(CheckVideoForWAV)(BSTR bstrWAVPath, LONG* pbVideoFilePresent) PURE;

protected:
    ~IMevoAudioNormalizer2() = default;
};
MEVO_DECLARE_INTERFACE_ID(IMevoAudioNormalizer2, IID_IMevoAudioNormalizer2);

struct IMevoAudioNormalizer3 : IMevoAudioNormalizer2 {
    STDMETHOD(SetMevoIniAudioVolume)(double dVol) PURE;

protected:
    ~IMevoAudioNormalizer3() = default;
};
MEVO_DECLARE_INTERFACE_ID(IMevoAudioNormalizer3, IID_IMevoAudioNormalizer3);

struct IMevoAudioNormalizer4 : IMevoAudioNormalizer3 {
    STDMETHOD(GetBS1770LoudnessCalculator)(IUnknown** ppLoudnessCalc) PURE;

protected:
    ~IMevoAudioNormalizer4() = default;
};
MEVO_DECLARE_INTERFACE_ID(IMevoAudioNormalizer4, IID_IMevoAudioNormalizer4);

struct IMevoAudioNormalizer5 : IMevoAudioNormalizer4 {
    STDMETHOD(IsFileNormalized)(BSTR bstrFilePath, BSTR bstrMevoIniFilePath, LONG bCheckSizeAndTime) PURE;

protected:
    ~IMevoAudioNormalizer5() = default;
};
MEVO_DECLARE_INTERFACE_ID(IMevoAudioNormalizer5, IID_IMevoAudioNormalizer5);

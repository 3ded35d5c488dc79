// The audio converter's interfaces. Each extends the one before; one method
// table holds the three IUnknown slots and then these methods in order.
// I4 parameters are 32-bit signed, R8 doubles, UI1* byte pointers.
#pragma once

#include <mevoaudec/identifiers.h>
#include <mevoaudec/unknown.h>

// Defines the binary contract of a PCM and companded audio converter that hosts call through an
// interface pointer. A host sets the input and output formats, adjusts gain, fades or resampling,
// then passes blocks through Convert, sizing each output buffer with InOutBufferSize, and ends
// with Stop. Analyze takes input blocks too, and the Get...Stats methods report its measurements.
// The order of declarations is the slot order, so a method added, moved or removed here shifts the
// slots of every derived interface.
struct IMevoAudioConverter : IUnknown {
    STDMETHOD(SetQuality)(LONG nResampleQuality) PURE;
    STDMETHOD(SetFilter)(LONG bOn, LONG nFilterQuality) PURE;
    STDMETHOD(SetFormats)(LONG nFmtSizeIn, BYTE* pWaveFormatExIn, LONG nFmtSizeOut, BYTE* pWaveFormatExOut) PURE;
    // Ask with the byte count about to go to Convert; the answer is the capacity to allocate for
    // that block's output.
    STDMETHOD(InOutBufferSize)(LONG nInputBufSizeBytes, LONG* pnOutputBufSizeBytes) PURE;
    STDMETHOD(SetAudioDuration)(double dDurSec) PURE;
    STDMETHOD(SetDeclickSize)(LONG nSamples) PURE;
    STDMETHOD(SetDeclicks)(LONG bIn, LONG bOut) PURE;
    STDMETHOD(SetFadeIn)(double dDurSec, LONG nType, double dStartVolume) PURE;
    STDMETHOD(SetFadeIn_dB)(double dDurSec, LONG nType, double dStartVolume_dB) PURE;
    STDMETHOD(SetFadeOut)(double dDurSec, LONG nType, double dEndVolume) PURE;
    STDMETHOD(SetFadeOut_dB)(double dDurSec, LONG nType, double dEndVolume_dB) PURE;
    STDMETHOD(SetVolume)(double dGain) PURE;
    STDMETHOD(SetVolume_dB)(double dGain_dB) PURE;
    STDMETHOD(SetVolumeLR)(double dGainL, double dGainR) PURE;
    STDMETHOD(SetVolumeLR_dB)(double dGainL_dB, double dGainR_dB) PURE;
    STDMETHOD(SetVolumeLRMix)(double dGainL_FromL, double dGainL_FromR, double dGainR_FromL, double dGainR_FromR) PURE;
    STDMETHOD(SetVolumeLRMix_dB)(double dGainL_FromL_dB, double dGainL_FromR_dB, double dGainR_FromL_dB,
                                 double dGainR_FromR_dB) PURE;
    STDMETHOD(Reset)() PURE;
    // nOutBufSizeBytes is the capacity of pOutData, while *pnOutDataSizeBytes receives the bytes
    // produced, which may be fewer.
    STDMETHOD(Convert)(LONG nInDataSizeBytes, BYTE* pInData, LONG nOutBufSizeBytes, BYTE* pOutData,
                       LONG* pnOutDataSizeBytes) PURE;
    // Takes two calls: a capacity of 0 reports the bytes needed, then a second call with a buffer
    // of that size collects the output.
    STDMETHOD(Stop)(LONG nOutBufSizeBytes, BYTE* pOutData, LONG* pnOutDataSizeBytes) PURE;
    STDMETHOD(SetDC)(double dInDCL, double dInDCR) PURE;
    STDMETHOD(Analyze)(LONG nInDataSizeBytes, BYTE* pInData) PURE;
    STDMETHOD(AnalyzeFinish)() PURE;
    STDMETHOD(GetAudioStats)(double* dNorm, double* dMinL, double* dMaxL, double* dAvgL, double* dAvgRmsL,
                             double* dDCL, double* dMinR, double* dMaxR, double* dAvgR, double* dAvgRmsR,
                             double* dDCR) PURE;
    STDMETHOD(GetDCNormStats)(double* dDCL, double* dDCR) PURE;
    STDMETHOD(GetLevelStats)(double* dNorm, double* dMaxAbsL, double* dAvgL, double* dAvgRmsL, double* dMaxAbsR,
                             double* dAvgR, double* dAvgRmsR) PURE;
    STDMETHOD(GetLevelStats_dB)(double* dMaxAbsL_dB, double* dAvgL_dB, double* dAvgRmsL_dB, double* dMaxAbsR_dB,
                                double* dAvgR_dB, double* dAvgRmsR_dB) PURE;

protected:
    // Protected and non-virtual: deleting through the interface does not compile, so lifetime goes
    // through Release, and the destructor takes no slot in the method table.
    ~IMevoAudioConverter() = default;
};
MEVO_DECLARE_INTERFACE_ID(IMevoAudioConverter, IID_IMevoAudioConverter);

// The base fills zero-based slots 3 to 29, so these two methods are slots 30 and 31.
struct IMevoAudioConverter2 : IMevoAudioConverter {
    STDMETHOD(SetVolumeMix)(double dGain, LONG nMixMode) PURE;
    STDMETHOD(SetVolumeMix_dB)(double dGain_dB, LONG nMixMode) PURE;

protected:
    ~IMevoAudioConverter2() = default;
};
MEVO_DECLARE_INTERFACE_ID(IMevoAudioConverter2, IID_IMevoAudioConverter2);

struct IMevoAudioConverter3 : IMevoAudioConverter2 {
    STDMETHOD(SetResamplerLength)(LONG nFilterPoints) PURE;
    STDMETHOD(SetResamplerRatio)(double dOutInFreqRatio) PURE;

protected:
    ~IMevoAudioConverter3() = default;
};
MEVO_DECLARE_INTERFACE_ID(IMevoAudioConverter3, IID_IMevoAudioConverter3);

struct IMevoAudioConverter4 : IMevoAudioConverter3 {
    STDMETHOD(SetUseBS1770)(LONG bUseBS1770) PURE;
    // By COM convention the caller releases the returned reference.
    STDMETHOD(GetBS1770LoudnessCalculator)(IUnknown** ppLoudnessCalc) PURE;

protected:
    ~IMevoAudioConverter4() = default;
};
MEVO_DECLARE_INTERFACE_ID(IMevoAudioConverter4, IID_IMevoAudioConverter4);

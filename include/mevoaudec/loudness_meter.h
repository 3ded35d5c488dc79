// The loudness meter of the product family: integrated loudness after
// ITU-R BS.1770 of one or two channels of float frames. Created by
// CLSID_MevoLoudnessMeter from the components module.
#pragma once

#include <mevoaudec/unknown.h>

inline constexpr CLSID CLSID_MevoLoudnessMeter = MakeGuid("cf498091-0f44-4fa9-acb4-46fb5016932a");
inline constexpr IID IID_ILoudnessMeter = MakeGuid("4f75a17d-5b92-47db-a04c-77ba9988fb70");

struct ILoudnessMeter : IUnknown {
    // Starts a measurement of nChannels (1 or 2) at nSampleRate Hz. The library
    // always passes nGating 1 (gated integrated loudness), dReserved 0.0 and
    // dMaxDuration -1.0 (no limit).
    STDMETHOD(Initialize)(LONG nChannels, LONG nSampleRate, LONG nGating, double dReserved, double dMaxDuration) PURE;
    STDMETHOD(Reserved1)() PURE;
    // Interleaved 32-bit float frames at full scale 1.0.
    STDMETHOD(AddFrames)(const float* pFrames, LONG nFrames) PURE;
    // S_OK with the integrated loudness in LUFS of everything fed since
    // Initialize; any other result leaves *pdLoudness as the caller set it.
    STDMETHOD(GetLoudness)(double* pdLoudness) PURE;

protected:
    ~ILoudnessMeter() = default;
};
MEVO_DECLARE_INTERFACE_ID(ILoudnessMeter, IID_ILoudnessMeter);

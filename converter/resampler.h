// The converter's sample-rate converter: a polyphase windowed-sinc
// interpolator over float frames (full scale 1.0), one or two interleaved
// channels, with an optional anti-aliasing low-pass in front of it when the
// rate falls and behind it when it rises.
//
// Conventions: counts are in frames unless a name says bytes; "in" and
// "out" are the input and output sample rates in Hz. The interpolator's
// delay is removed: the first output frames are dropped, and Flush yields
// the end of the stream.
#pragma once

#include <mevoaudec/types.h>

namespace mevo {

class CResampler {
public:
    CResampler();
    ~CResampler();
    CResampler(const CResampler&) = delete;
    CResampler& operator=(const CResampler&) = delete;

    // eResampleQuality 0..3; E_INVALIDARG outside. Redesigns a running rate pair.
    HRESULT SetQuality(LONG nResampleQuality);
    // Anti-aliasing filter on/off and its quality 0..3; applies at the next SetRates.
    HRESULT SetFilter(LONG bOn, LONG nFilterQuality);
    // Taps of the ratio-mode table, 7..1023 (even counts round up to odd).
    HRESULT SetResamplerLength(LONG nFilterPoints);
    // Enters ratio mode with out/in = dOutInFreqRatio in (0, 2], keeping the
    // signal history so the ratio can change between blocks without a gap.
    HRESULT SetResamplerRatio(double dOutInFreqRatio);

    // Sets the rate pair (0, 0 leaves rate mode) and the channel count, then resets.
    void SetRates(DWORD nInRate, DWORD nOutRate, LONG nChannels);
    // Output bytes a Process call on nInFrames frames can need.
    LONG OutputCapacity(LONG nInFrames, LONG nBytesPerFrame) const;

    // Resamples nFrames float frames of nChannels channels into pDst, as
    // floats when bFloatOut, else as 16-bit samples. *pnOutFrames gets the
    // frames written.
    HRESULT Process(const float* pSrc, LONG nFrames, void* pDst, bool bFloatOut, LONG nChannels, LONG* pnOutFrames);
    // Writes the end of the stream into pDst, which must hold
    // OutputCapacity(Latency(), bytes per output frame) bytes.
    HRESULT Flush(bool bFloatOut, LONG nChannels, void* pDst, LONG* pnOutFrames);

    // Starts a new stream with the same design.
    void Reset();
    // Input frames whose output capacity covers a Flush.
    LONG Latency() const;
};

}  // namespace mevo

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

#include "converter/resample/dot_product.h"
#include "converter/resample/fast_fir_filter.h"

#include <mevoaudec/types.h>

#include <cstddef>
#include <vector>

namespace mevo {

class CResampler {
public:
    CResampler();
    ~CResampler();
    CResampler(const CResampler&) = delete;
    CResampler& operator=(const CResampler&) = delete;

    // Every setting below and SetRates is a transaction: the new design is
    // built aside and taken over only once it all exists, so a call that
    // fails (E_OUTOFMEMORY, or bad_alloc thrown) leaves the resampler as it was.

    // eResampleQuality 0..3; E_INVALIDARG outside. Redesigns a running rate pair.
    HRESULT SetQuality(LONG nResampleQuality);
    // Anti-aliasing filter on/off and its quality 0..3; redesigns the filter
    // of a running rate pair at once, else applies at the next SetRates.
    HRESULT SetFilter(LONG bOn, LONG nFilterQuality);
    // Taps of the ratio-mode table, 7..1023 (even counts round up to odd).
    HRESULT SetResamplerLength(LONG nFilterPoints);
    // Enters ratio mode with out/in = dOutInFreqRatio in (0, 2], keeping the
    // signal history so the ratio can change between blocks without a gap.
    HRESULT SetResamplerRatio(double dOutInFreqRatio);

    // Sets the rate pair (0, 0 leaves rate mode, and never fails) and the
    // channel count, then resets.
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
    // Input frames whose output capacity covers a Flush: the silence the
    // flush interpolates (D frames, more when the rate falls).
    LONG Latency() const;

    // The design in use, for tests and diagnostics.
    LONG Phases() const { return m_step.nPhases; }
    LONG Taps() const { return m_step.nTaps; }
    // D: output frames of interpolator delay, dropped at the start.
    LONG Delay() const { return m_step.nDelay; }
    LONGLONG IntegerStep() const { return m_step.nStep; }
    double FractionalStep() const { return m_step.dFracStep; }
    bool ExactMode() const { return m_step.eMode == EMode::eExact; }
    bool HasTable() const { return !m_phaseTable.empty(); }
    // Input frames between the first and the last window of a group of
    // outputs: 0 when each group holds one output.
    LONG GroupLead() const { return m_layout.nLead; }
    // Bytes the design and the layout of its sums hold.
    std::size_t DesignBytes() const;
    // Row p, tap t of the phase table: tap t weighs the input t samples back.
    float PhaseCoefficient(LONG nPhase, LONG nTap) const;
    const CFastFirFilter& Filter() const { return m_filter; }

private:
    enum class EMode { eNone, eExact, eNearest, eRatio };

    // Where the phase stepping stands: the next output comes at input frame
    // nInput or later, at the integer or fractional phase.
    struct SCursor {
        LONGLONG nInput = 0;
        LONGLONG nPhase = 0;
        double dPhase = 0.0;
    };

    // How outputs step through the input, for one rate pair or ratio.
    struct SStepping {
        EMode eMode = EMode::eNone;
        DWORD nInRate = 0;           // Hz, 0 when no rate pair is set
        DWORD nOutRate = 0;
        double dRatioOutIn = 0.0;    // the out/in ratio of ratio mode
        LONG nPhases = 0;            // L, rows of the table
        LONG nTaps = 0;              // T, odd
        LONG nDelay = 0;             // D, output frames
        LONGLONG nStep = 0;          // integer phase step, exact mode
        double dFracStep = 0.0;      // fractional phase step, other modes

        // Steps to the next output before nLimit: its input frame and table
        // row. false when it lies at nLimit or beyond; the cursor then
        // stands past the frames that yield no output.
        bool NextOutput(SCursor& cursor, LONGLONG nLimit, LONGLONG& nInput, LONG& nRow) const;
        double Ratio() const;
    };

    // Layout of the sums for one stepping and channel count: a group is up
    // to kDotLanes outputs over nGroupSteps input frames.
    struct SLayout {
        LONG nChannels = 1;
        LONG nLead = 0;                      // input frames between a group's first and last window
        LONG nGroupSteps = 0;                // T + lead
        SDotRoutines dot;
        // Exact mode with a table of one whole period of L outputs laid out
        // group by group from the period's start; empty when too large, and
        // then groups are built as they come.
        std::vector<float> periodTable;
        std::vector<LONGLONG> periodInputs;  // input frame of each output of the period
        LONG nPeriodOutputs = 0;
        LONGLONG nPeriodAdvance = 0;         // input frames a period spans (the step)
        std::vector<float> groupScratch;
    };

    static SStepping DesignRatePair(DWORD nInRate, DWORD nOutRate, LONG nBudget, double dPassband,
                                    double dAttenuationDb);
    static SStepping RatioStepping(LONG nTaps, double dRatio);
    static std::vector<float> BuildTable(LONG nPhases, LONG nTaps, double dAttenuationDb);
    static SLayout PlanLayout(const SStepping& step, const std::vector<float>& table, LONG nChannels);
    static void BuildGroup(const SStepping& step, const std::vector<float>& table, LONG nGroupSteps,
                           const LONGLONG* pInputs, const LONG* pRows, float* pBlock);
    // The filter designed for a rate pair with the given taps and channels.
    static CFastFirFilter DesignFilter(DWORD nInRate, DWORD nOutRate, LONG nTaps, LONG nChannels);
    // Takes over a design built aside; cannot fail.
    void Commit(const SStepping& step, std::vector<float>* pTable, SLayout&& layout) noexcept;
    bool FilterActive() const;
    // Lays the sums out again when the frames come with another channel count.
    void MatchChannels(LONG nChannels);

    void Interpolate(const float* pSrc, LONG nFrames, LONG nChannels, bool bFloatOut, unsigned char* pDst,
                     LONG& nWritten);
    // Interpolates nFrames frames of silence, a chunk at a time, stopping
    // once every output still owed has been produced.
    void InterpolateSilence(LONGLONG nFrames, LONG nChannels, bool bFloatOut, unsigned char* pDst, LONG& nWritten);
    void EmitPeriodic(bool bFloatOut, unsigned char* pDst, LONG& nWritten);
    void EmitStepped(bool bFloatOut, unsigned char* pDst, LONG& nWritten);
    void StoreLanes(const float* pSums, LONGLONG nFirst, int nFrom, int nTo, bool bFloatOut, unsigned char* pDst,
                    LONG& nWritten) const;
    void StoreBatch(const float* pSums, const LONG* pCounts, bool bFloatOut, unsigned char* pDst) const;
    void CompactLine(LONGLONG nKeepFrom);
    const float* FrameAt(LONGLONG nInput) const;

    // Settings.
    // Until a quality is set the design parameters are the default quality's.
    LONG m_nQuality = -1;            // last SetQuality value, -1: none
    LONG m_nBudget = 500;            // phase budget of the quality
    double m_dPassband = 85.0;       // % of the input Nyquist frequency
    double m_dAttenuation = 60.0;    // stop band, dB
    bool m_bFilterOn = true;
    LONG m_nFilterQuality = 2;
    LONG m_nFilterTaps = 0;          // 0: not chosen
    bool m_bFilterDesigned = false;  // the filter is designed for the current rate pair
    LONG m_nRatioTaps = 0;           // taps asked for ratio mode, 0: none
    bool m_bFirstRatio = true;       // no ratio table built yet

    // Design.
    SStepping m_step;
    std::vector<float> m_phaseTable; // L rows of T taps, each row oldest tap first
    SLayout m_layout;

    // Running state.
    SCursor m_cursor;                // next output, stepped mode
    LONGLONG m_nOutputs = 0;         // outputs computed since the reset
    LONGLONG m_nKeepBegin = 0;       // first output kept: the delay is dropped
    LONGLONG m_nKeepEnd = 0;         // first output not kept (the end of a flush)
    LONGLONG m_nInputs = 0;          // input frames received since the reset
    LONGLONG m_nLineStart = 0;       // input frame held at m_line[0]
    std::vector<float> m_line;       // recent input frames, interleaved

    CFastFirFilter m_filter;
    std::vector<float> m_scratch;    // float frames between filter and interpolator
    std::vector<unsigned char> m_flushScratch;
};

}  // namespace mevo

// CMevoAudioConverter: turns blocks of PCM audio in one wave format into
// blocks of another (sample type, channel layout, rate, gain matrix, DC
// offsets, declicks and fades), or measures a stream instead.
//
// Conventions: counts are frames unless a name ends in Bytes; samples travel
// between stages as 32-bit floats at full scale 1.0. Calls on one object must
// not overlap; the object holds no lock.
#pragma once

#include <mevoaudec/converter.h>
#include <mevoaudec/enums.h>
#include <mevoaudec/loudness_meter.h>
#include <mevoaudec/wave_format.h>

#include "common/auto_pntr.h"
#include "converter/channel_stats.h"
#include "converter/pcm/block_routines.h"
#include "converter/stages/declicker.h"
#include "converter/stages/fade_profile.h"
#include "converter/resample/resampler.h"
#include "converter/stats/statistics.h"
#include "frame/com_object.h"
#include "module/mevoaudec_module.h"

#include <algorithm>
#include <cstring>
#include <memory>

class CMevoAudioConverter : public mevo::CComObjectRoot, public IMevoAudioConverter4, public mevo::IMevoChannelStats {
public:
    using ModuleType = CMevoAuDecModule;
    using Interfaces =
        mevo::InterfaceList<IMevoAudioConverter, IMevoAudioConverter2, IMevoAudioConverter3, IMevoAudioConverter4,
                            mevo::IMevoChannelStats>;

    using AnalyzeRoutine = void (*)(LONG nFrames, const BYTE* pIn, CMevoAudioConverter& converter);

    // The 2x2 gain matrix: output from input, left (or mono) and right.
    struct SGainMatrix {
        float fLL = 1.0f;  // left from left
        float fRR = 1.0f;  // right from right
        float fLR = 0.0f;  // left from right
        float fRL = 0.0f;  // right from left
    };

    CMevoAudioConverter();
    ~CMevoAudioConverter();
    CMevoAudioConverter(const CMevoAudioConverter&) = delete;
    CMevoAudioConverter& operator=(const CMevoAudioConverter&) = delete;

    HRESULT FinalConstruct();
    HRESULT QueryInterfaceExtra(REFIID riid, void** ppv);

    // IMevoAudioConverter
    STDMETHODIMP SetQuality(LONG nResampleQuality) override;
    STDMETHODIMP SetFilter(LONG bOn, LONG nFilterQuality) override;
    STDMETHODIMP SetFormats(LONG nFmtSizeIn, BYTE* pWaveFormatExIn, LONG nFmtSizeOut, BYTE* pWaveFormatExOut) override;
    STDMETHODIMP InOutBufferSize(LONG nInputBufSizeBytes, LONG* pnOutputBufSizeBytes) override;
    STDMETHODIMP SetAudioDuration(double dDurSec) override;
    STDMETHODIMP SetDeclickSize(LONG nSamples) override;
    STDMETHODIMP SetDeclicks(LONG bIn, LONG bOut) override;
    STDMETHODIMP SetFadeIn(double dDurSec, LONG nType, double dStartVolume) override;
    STDMETHODIMP SetFadeIn_dB(double dDurSec, LONG nType, double dStartVolume_dB) override;
    STDMETHODIMP SetFadeOut(double dDurSec, LONG nType, double dEndVolume) override;
    STDMETHODIMP SetFadeOut_dB(double dDurSec, LONG nType, double dEndVolume_dB) override;
    STDMETHODIMP SetVolume(double dGain) override;
    STDMETHODIMP SetVolume_dB(double dGain_dB) override;
    STDMETHODIMP SetVolumeLR(double dGainL, double dGainR) override;
    STDMETHODIMP SetVolumeLR_dB(double dGainL_dB, double dGainR_dB) override;
    STDMETHODIMP SetVolumeLRMix(double dGainL_FromL, double dGainL_FromR, double dGainR_FromL,
                                double dGainR_FromR) override;
    STDMETHODIMP SetVolumeLRMix_dB(double dGainL_FromL_dB, double dGainL_FromR_dB, double dGainR_FromL_dB,
                                   double dGainR_FromR_dB) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Convert(LONG nInDataSizeBytes, BYTE* pInData, LONG nOutBufSizeBytes, BYTE* pOutData,
                         LONG* pnOutDataSizeBytes) override;
    STDMETHODIMP Stop(LONG nOutBufSizeBytes, BYTE* pOutData, LONG* pnOutDataSizeBytes) override;
    STDMETHODIMP SetDC(double dInDCL, double dInDCR) override;
    STDMETHODIMP Analyze(LONG nInDataSizeBytes, BYTE* pInData) override;
    STDMETHODIMP AnalyzeFinish() override;
    STDMETHODIMP GetAudioStats(double* dNorm, double* dMinL, double* dMaxL, double* dAvgL, double* dAvgRmsL,
                               double* dDCL, double* dMinR, double* dMaxR, double* dAvgR, double* dAvgRmsR,
                               double* dDCR) override;
    STDMETHODIMP GetDCNormStats(double* dDCL, double* dDCR) override;
    STDMETHODIMP GetLevelStats(double* dNorm, double* dMaxAbsL, double* dAvgL, double* dAvgRmsL, double* dMaxAbsR,
                               double* dAvgR, double* dAvgRmsR) override;
    STDMETHODIMP GetLevelStats_dB(double* dMaxAbsL_dB, double* dAvgL_dB, double* dAvgRmsL_dB, double* dMaxAbsR_dB,
                                  double* dAvgR_dB, double* dAvgRmsR_dB) override;
    // IMevoAudioConverter2
    STDMETHODIMP SetVolumeMix(double dGain, LONG nMixMode) override;
    STDMETHODIMP SetVolumeMix_dB(double dGain_dB, LONG nMixMode) override;
    // IMevoAudioConverter3
    STDMETHODIMP SetResamplerLength(LONG nFilterPoints) override;
    STDMETHODIMP SetResamplerRatio(double dOutInFreqRatio) override;
    // IMevoAudioConverter4
    STDMETHODIMP SetUseBS1770(LONG bUseBS1770) override;
    STDMETHODIMP GetBS1770LoudnessCalculator(IUnknown** ppLoudnessCalc) override;

    // What the processing routines read at call time.
    const WAVEFORMATEX* InputFormat() const { return reinterpret_cast<const WAVEFORMATEX*>(m_pFormatIn.get()); }
    const WAVEFORMATEX* OutputFormat() const { return reinterpret_cast<const WAVEFORMATEX*>(m_pFormatOut.get()); }
    // The gains and DC offsets as the block routines take them.
    mevo::SBlockMix Mix() const
    {
        return {m_gains.fLL, m_gains.fRR, m_gains.fLR, m_gains.fRL, m_fDCL, m_fDCR, InputFormat()->nBlockAlign};
    }

private:
    // Reruns the choice of every routine reference from the formats, the
    // gain matrix and the DC offsets.
    void SelectRoutines();
    // Stores a gain matrix (given for the 2 -> 2 layout of the current pair)
    // and reselects the routines.
    HRESULT StoreGains(const SGainMatrix& gains);
    bool IsConfigured() const { return m_pFormatIn && m_pFormatOut; }

    // Consumes nBytes of input as Convert and Analyze do: a pending partial
    // frame is completed first and handed on as one frame, then the block's
    // whole frames; the trailing bytes become pending. sink(pFrames, nFrames)
    // is called at most twice, never with zero frames.
    template <class Sink>
    void ConsumeFrames(LONG nBytes, const BYTE* p, Sink&& sink)
    {
        const LONG nAlign = InputFormat()->nBlockAlign;
        if (m_nPending > 0) {
            const LONG nTake = std::min<LONG>(nAlign - m_nPending, nBytes);
            std::memcpy(m_pending + m_nPending, p, static_cast<size_t>(nTake));
            m_nPending += nTake;
            p += nTake;
            nBytes -= nTake;
            if (m_nPending < nAlign) return;
            m_nPending = 0;
            sink(static_cast<const BYTE*>(m_pending), LONG{1});
        }
        const LONG nWhole = nBytes / nAlign;
        if (nWhole > 0) sink(p, nWhole);
        m_nPending = nBytes - nWhole * nAlign;
        std::memcpy(m_pending, p + static_cast<size_t>(nWhole) * static_cast<size_t>(nAlign),
                    static_cast<size_t>(m_nPending));
    }

    // Hooks of the fade, declick, statistics and loudness stages
    // (audio_converter_fades.cpp, audio_converter_stats.cpp).
    // The Reset actions of declicks, stage counters, fades, statistics and DC offsets.
    void ResetStagesAndStatistics();
    // A change of formats: no total length, no fades.
    void ClearFadesForNewFormats();
    // Declick, fade-in and fade-out over nFrames output frames, in place.
    void RunOutputStages(BYTE* pOut, LONG nFrames);
    // Chooses m_pfnAnalyze for the input channel count.
    void SelectAnalysisRoutine();

    AnalyzeRoutine m_pfnAnalyze = nullptr;       // statistics for the input channel count
    mevo::BlockRoutine m_pfnConvertFinal = nullptr;  // input frames straight into the output format
    mevo::BlockRoutine m_pfnConvertFloat = nullptr;  // input frames into float frames of the output layout
    mevo::FrameGainRoutine m_pfnFrameGains = nullptr;  // per-frame gains on the output layout, for the stages
    std::unique_ptr<BYTE[]> m_pFormatIn;         // copy of the caller's input format; null until SetFormats
    std::unique_ptr<BYTE[]> m_pFormatOut;        // copy of the caller's output format
    BOOL m_bResampling = FALSE;                  // rates differ or a ratio was set
    SGainMatrix m_gains;
    BYTE m_pending[16] = {};                     // start of an incomplete input frame
    LONG m_nPending = 0;                         // valid bytes in m_pending, below one frame
    mevo::CResampler m_resampler;
    mevo::CAutoPntr<unsigned char> m_floatScratch;  // float frames for the resampling and 24-bit paths

    mevo::CFreeThreadedMarshalerHolder m_marshaler;

    // ---- fades, declicks, statistics and loudness: members of those stages only below ----
    float m_fDCL = 0.0f;  // DC offset removed from the left input, full-scale units
    float m_fDCR = 0.0f;  // the same for the right input

public:
    // IMevoChannelStats (in process only)
    STDMETHODIMP SetChannelStats(LONG nChannel, double dMin, double dMax, double dAvgAbs, double dRms,
                                 double dDC) override;

private:
    // Frames of the output rate in dDurSec seconds, rounded; false for a
    // negative, non-finite or unrepresentable duration.
    bool FramesOf(double dDurSec, LONGLONG& nFrames) const;
    // Applies the next count gains of a fade profile to frames first ... of a block.
    static void ApplyProfile(mevo::CFadeProfile& profile, const mevo::COutputFrames& block, LONG first, LONG count);
    void RunFadeIn(const mevo::COutputFrames& block);
    void RunFadeOut(const mevo::COutputFrames& block);
    // The analysis routine: the input format's statistics routine over nFrames.
    static void AnalyzeFrames(LONG nFrames, const BYTE* pIn, CMevoAudioConverter& converter);
    // Analyze with the loudness meter on: float frames of the output layout to the meter.
    HRESULT FeedMeter(LONG nBytes, const BYTE* pIn);

    mevo::CDeclicker m_declicker;            // declick switches, curves and stage state
    mevo::CFadeProfile m_fadeIn;             // fade-in curve
    mevo::CFadeProfile m_fadeOut;            // fade-out curve
    BOOL m_bFadeInActive = FALSE;            // the fade-in has frames left to shape
    BOOL m_bFadeOutStarted = FALSE;          // the fade-out region has been reached
    LONGLONG m_nTotalFrames = 0;             // output frames the piece will have
    LONGLONG m_nFadeInFrames = 0;            // fade-in length
    LONGLONG m_nFadeOutStart = 0;            // first frame of the fade-out
    LONGLONG m_nFadeInCounter = 0;           // output frames seen by the fade-in stage
    LONGLONG m_nFadeOutCounter = 0;          // output frames seen by the fade-out stage
    double m_dFadeStartVolume = 0.0;         // recorded by the fade-in setters
    double m_dFadeEndVolume = 0.0;           // recorded by the fade-out setters
    mevo::CLevelStatistics m_stats;          // figures gathered by Analyze since Reset
    mevo::StatisticsRoutine m_pfnStatistics = nullptr;  // for the input format
    ComPtr<ILoudnessMeter> m_meter;          // created by SetUseBS1770
    BOOL m_bUseBS1770 = FALSE;               // Analyze feeds the meter instead of the statistics
};

// The converter's analysis, level statistics, DC offsets and loudness hookup.
#include "converter/audio_converter.h"

#include "converter/decibels.h"

#include <mevoaudec/activation.h>

#include <cmath>
#include <limits>

namespace {

bool IsFloatOutput(const WAVEFORMATEX& out) { return out.wFormatTag == WAVE_FORMAT_IEEE_FLOAT; }
// 24-bit PCM matches neither this test nor IsFloatOutput, and the methods below treat that third
// case differently.
bool Is16BitOutput(const WAVEFORMATEX& out) { return out.wFormatTag == WAVE_FORMAT_PCM && out.wBitsPerSample == 16; }

// A null pointer is skipped, so a caller of the getters can ask for just the figures it needs.
void Put(double* p, double value)
{
    if (p) *p = value;
}

}  // namespace

STDMETHODIMP CMevoAudioConverter::SetDC(double dInDCL, double dInDCR)
try {
    m_fDCL = static_cast<float>(dInDCL);
    m_fDCR = static_cast<float>(dInDCR);
    // Before configuration the offsets are only stored; afterwards the routines are chosen again
    // so that the choice is made with the new offsets in place.
    if (IsConfigured()) SelectRoutines();
    return S_OK;
}
MEVO_CATCH_RETURN_HRESULT

void CMevoAudioConverter::SelectAnalysisRoutine()
{
    if (!InputFormat()) return;
    // The routine follows the input format because it reads raw input frames; the output format
    // matters only later, when the getters pick a scale. Without an input format both pointers
    // keep their earlier values.
    m_pfnStatistics = mevo::SelectStatisticsRoutine(*InputFormat());
    m_pfnAnalyze = AnalyzeFrames;
}

// Reached through m_pfnAnalyze, a plain function pointer, hence the converter as a parameter. It
// relies on m_pfnStatistics, which SelectAnalysisRoutine sets together with that pointer.
void CMevoAudioConverter::AnalyzeFrames(LONG nFrames, const BYTE* pIn, CMevoAudioConverter& converter)
{
    converter.m_pfnStatistics(converter.m_stats, pIn, nFrames);
}

STDMETHODIMP CMevoAudioConverter::Analyze(LONG nInDataSizeBytes, BYTE* pInData)
try {
    if (!IsConfigured()) return E_ACCESSDENIED;
    if (nInDataSizeBytes < 1) return E_INVALIDARG;
    if (!pInData) return E_POINTER;
    // With the meter in use the data goes to it alone: m_stats is not updated, so the level
    // getters do not reflect these frames.
    if (m_bUseBS1770) return FeedMeter(nInDataSizeBytes, pInData);
    if (!m_pfnAnalyze) return E_UNEXPECTED;
    ConsumeFrames(nInDataSizeBytes, pInData, [this](const BYTE* pFrames, LONG nFrames) {
        m_pfnAnalyze(nFrames, pFrames, *this);
    });
    return S_OK;
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CMevoAudioConverter::AnalyzeFinish()
try {
    // Returning here when nothing is pending also keeps the modulo below from dividing by zero.
    if (m_nPending <= 0 || !IsConfigured()) return S_OK;
    // The incomplete frame is completed with a repeat of its own first bytes.
    const LONG nAlign = InputFormat()->nBlockAlign;
    BYTE frame[sizeof m_pending];
    std::memcpy(frame, m_pending, static_cast<size_t>(m_nPending));
    // With a 4-byte frame and 3 pending bytes a b c, the frame becomes a b c a. nBlockAlign must
    // not exceed the size of m_pending, which is also the size of this buffer.
    for (LONG i = m_nPending; i < nAlign; ++i) frame[i] = m_pending[i % m_nPending];
    // Cleared before the frame is measured, because FeedMeter goes through ConsumeFrames, where
    // these bytes must not count as pending a second time.
    m_nPending = 0;
    if (m_bUseBS1770) {
        // The frame is measured as Analyze measures: by the meter.
        FeedMeter(nAlign, frame);
    } else if (m_pfnAnalyze) {
        m_pfnAnalyze(1, frame, *this);
    }
    return S_OK;
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CMevoAudioConverter::GetAudioStats(double* dNorm, double* dMinL, double* dMaxL, double* dAvgL,
                                                double* dAvgRmsL, double* dDCL, double* dMinR, double* dMaxR,
                                                double* dAvgR, double* dAvgRmsR, double* dDCR)
try {
    if (!IsConfigured()) return E_ACCESSDENIED;
    if (m_stats.frames < 1.0) return E_PENDING;
    const WAVEFORMATEX& out = *OutputFormat();
    // For 24-bit output the call succeeds but leaves the caller's variables untouched, unlike
    // GetLevelStats.
    if (!IsFloatOutput(out) && !Is16BitOutput(out)) return S_OK;
    const mevo::CLevelFigures figures = mevo::FiguresOf(m_stats, IsFloatOutput(out));
    const mevo::CChannelFigures& l = figures.channels[0];
    const mevo::CChannelFigures& r = figures.channels[1];
    Put(dNorm, figures.norm);
    Put(dMinL, l.minimum);
    Put(dMaxL, l.maximum);
    Put(dAvgL, l.average);
    Put(dAvgRmsL, l.rms);
    Put(dDCL, l.dc);
    Put(dMinR, r.minimum);
    Put(dMaxR, r.maximum);
    Put(dAvgR, r.average);
    Put(dAvgRmsR, r.rms);
    Put(dDCR, r.dc);
    return S_OK;
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CMevoAudioConverter::GetDCNormStats(double* dDCL, double* dDCR)
try {
    if (!IsConfigured()) return E_ACCESSDENIED;
    if (m_stats.frames < 1.0) return E_PENDING;
    const WAVEFORMATEX& out = *OutputFormat();
    if (!IsFloatOutput(out) && !Is16BitOutput(out)) return S_OK;
    // The offsets are taken on the float scale even for 16-bit output, whereas GetAudioStats
    // reports them on the output's own scale.
    const mevo::CLevelFigures figures = mevo::FiguresOf(m_stats, true);
    Put(dDCL, figures.channels[0].dc);
    Put(dDCR, figures.channels[1].dc);
    return S_OK;
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CMevoAudioConverter::GetLevelStats(double* dNorm, double* dMaxAbsL, double* dAvgL, double* dAvgRmsL,
                                                double* dMaxAbsR, double* dAvgR, double* dAvgRmsR)
try {
    if (!IsConfigured()) return E_ACCESSDENIED;
    if (m_stats.frames < 1.0) return E_PENDING;
    // 24-bit output reports on the float scale, like float output.
    const mevo::CLevelFigures figures = mevo::FiguresOf(m_stats, !Is16BitOutput(*OutputFormat()));
    double* maxAbs[2] = {dMaxAbsL, dMaxAbsR};
    double* avg[2] = {dAvgL, dAvgR};
    double* rms[2] = {dAvgRmsL, dAvgRmsR};
    Put(dNorm, figures.norm);
    for (int c = 0; c < 2; ++c) {
        const mevo::CChannelFigures& f = figures.channels[c];
        const double lowest = std::fabs(f.minimum);
        const double highest = std::fabs(f.maximum);
        // The peak is the larger magnitude of the two extremes: a minimum of -0.8 and a maximum of
        // 0.5 give 0.8.
        Put(maxAbs[c], lowest > highest ? lowest : highest);
        Put(avg[c], f.average);
        Put(rms[c], f.rms);
    }
    return S_OK;
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CMevoAudioConverter::GetLevelStats_dB(double* dMaxAbsL_dB, double* dAvgL_dB, double* dAvgRmsL_dB,
                                                   double* dMaxAbsR_dB, double* dAvgR_dB, double* dAvgRmsR_dB)
try {
    double norm = 0.0;
    double values[6] = {};
    const HRESULT hr = GetLevelStats(&norm, &values[0], &values[1], &values[2], &values[3], &values[4], &values[5]);
    // E_PENDING counts as a failure too, so before any frame has been measured the outputs stay
    // unwritten.
    if (FAILED(hr)) return hr;
    double* outs[6] = {dMaxAbsL_dB, dAvgL_dB, dAvgRmsL_dB, dMaxAbsR_dB, dAvgR_dB, dAvgRmsR_dB};
    // Dividing by the norm removes the output scale, so 16-bit and float outputs give comparable
    // levels. A value of half the norm gives 20 log10(0.5), about -6.02 dB; a value of 0 gives the
    // -999 dB floor.
    for (int i = 0; i < 6; ++i) Put(outs[i], mevo::DecibelsFromFactor(values[i] / norm));
    return S_OK;
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CMevoAudioConverter::SetChannelStats(LONG nChannel, double dMin, double dMax, double dAvgAbs,
                                                  double dRms, double dDC)
try {
    if (!OutputFormat()) return S_OK;
    // The getters answer E_PENDING below one frame, so restored figures need a count of at least 1
    // to be readable. A larger count from earlier analysis is kept.
    if (m_stats.frames < 1.0) m_stats.frames = 1.0;
    const WAVEFORMATEX& out = *OutputFormat();
    // Other channel numbers and 24-bit output are not reported as errors; the figures are just not
    // stored.
    if ((nChannel != 0 && nChannel != 1) || (!IsFloatOutput(out) && !Is16BitOutput(out))) return S_OK;
    mevo::RestoreChannel(m_stats, nChannel, {dMin, dMax, dAvgAbs, dRms, dDC}, IsFloatOutput(out));
    return S_OK;
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CMevoAudioConverter::SetUseBS1770(LONG bUseBS1770)
try {
    // The previous meter is released whichever way the switch goes, so turning the meter on again
    // starts with a new one.
    m_meter = nullptr;
    if (!bUseBS1770) {
        m_bUseBS1770 = FALSE;
        return S_OK;
    }
    HRESULT hr = CoCreateInstance(CLSID_MevoLoudnessMeter, nullptr, CLSCTX_ALL, IID_ILoudnessMeter,
                                  reinterpret_cast<void**>(m_meter.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) return hr;
    // The input format has to be set before the meter is turned on, since its channel count and
    // sample rate initialize the meter.
    if (!InputFormat()) return E_UNEXPECTED;
    const WAVEFORMATEX& in = *InputFormat();
    hr = m_meter->Initialize(in.nChannels, static_cast<LONG>(in.nSamplesPerSec), 1, 0.0, -1.0);
    m_bUseBS1770 = bUseBS1770;
    return hr;
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CMevoAudioConverter::GetBS1770LoudnessCalculator(IUnknown** ppLoudnessCalc)
try {
    if (!ppLoudnessCalc) return E_POINTER;
    *ppLoudnessCalc = nullptr;
    // Having no meter is a success with a null result, so callers must test the pointer as well as
    // the HRESULT. A returned pointer carries a reference that the caller releases.
    if (!m_meter) return S_OK;
    return m_meter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppLoudnessCalc));
}
MEVO_CATCH_RETURN_HRESULT

HRESULT CMevoAudioConverter::FeedMeter(LONG nBytes, const BYTE* pIn)
{
    if (!m_pfnConvertFloat) return E_ACCESSDENIED;
    const WAVEFORMATEX& in = *InputFormat();
    const WAVEFORMATEX& out = *OutputFormat();
    // The scratch buffer is laid out by output channels while the meter was initialized with input
    // channels, so the two counts must agree.
    if (!m_meter || in.nChannels != out.nChannels) return E_UNEXPECTED;
    // Bytes are rounded up to whole frames to leave room for one completed by pending bytes. For
    // 16-bit stereo, 10 new bytes after 3 pending ones make 3 frames, and (10 + 3) / 4 * 4 * 2
    // reserves 24 bytes, enough for 3 stereo float frames. The 64-bit arithmetic lets the size be
    // checked before it is narrowed to LONG.
    const LONGLONG nNeed = (static_cast<LONGLONG>(nBytes) + in.nBlockAlign - 1) / in.nBlockAlign * 4 * out.nChannels;
    if (nNeed > std::numeric_limits<LONG>::max()) return E_OUTOFMEMORY;
    if (m_floatScratch.Size() < nNeed && !m_floatScratch.Allocate(static_cast<LONG>(nNeed))) return E_OUTOFMEMORY;
    auto* pFloats = reinterpret_cast<float*>(m_floatScratch.Data());
    HRESULT hr = S_OK;
    const mevo::SBlockMix mix = Mix();
    // Each run of frames is converted to the start of the scratch buffer and handed to the meter
    // before the next run overwrites it.
    ConsumeFrames(nBytes, pIn, [&](const BYTE* pFrames, LONG nFrames) {
        // A failed feed of the completed pending frame ends the call.
        if (hr != S_OK) return;
        m_pfnConvertFloat(nFrames, pFrames, m_floatScratch.Data(), mix);
        hr = m_meter->AddFrames(pFloats, nFrames);
    });
    return hr;
}

// The converter's analysis, level statistics, DC offsets and loudness hookup.
#include "converter/audio_converter.h"

STDMETHODIMP CMevoAudioConverter::SetDC(double, double) { return E_NOTIMPL; }

STDMETHODIMP CMevoAudioConverter::Analyze(LONG, BYTE*) { return E_NOTIMPL; }

STDMETHODIMP CMevoAudioConverter::AnalyzeFinish() { return E_NOTIMPL; }

STDMETHODIMP CMevoAudioConverter::GetAudioStats(double*, double*, double*, double*, double*, double*, double*,
                                                double*, double*, double*, double*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CMevoAudioConverter::GetDCNormStats(double*, double*) { return E_NOTIMPL; }

STDMETHODIMP CMevoAudioConverter::GetLevelStats(double*, double*, double*, double*, double*, double*, double*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CMevoAudioConverter::GetLevelStats_dB(double*, double*, double*, double*, double*, double*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CMevoAudioConverter::SetUseBS1770(LONG) { return E_NOTIMPL; }

STDMETHODIMP CMevoAudioConverter::GetBS1770LoudnessCalculator(IUnknown**) { return E_NOTIMPL; }

void CMevoAudioConverter::ResetStagesAndStatistics()
{
    m_fDCL = 0.0f;
    m_fDCR = 0.0f;
}

void CMevoAudioConverter::SelectAnalysisRoutine() {}

// The converter's declick and fade settings and its output stages.
#include "converter/audio_converter.h"

STDMETHODIMP CMevoAudioConverter::SetAudioDuration(double) { return E_NOTIMPL; }

STDMETHODIMP CMevoAudioConverter::SetDeclickSize(LONG) { return E_NOTIMPL; }

STDMETHODIMP CMevoAudioConverter::SetDeclicks(LONG, LONG) { return E_NOTIMPL; }

STDMETHODIMP CMevoAudioConverter::SetFadeIn(double, LONG, double) { return E_NOTIMPL; }

STDMETHODIMP CMevoAudioConverter::SetFadeIn_dB(double, LONG, double) { return E_NOTIMPL; }

STDMETHODIMP CMevoAudioConverter::SetFadeOut(double, LONG, double) { return E_NOTIMPL; }

STDMETHODIMP CMevoAudioConverter::SetFadeOut_dB(double, LONG, double) { return E_NOTIMPL; }

void CMevoAudioConverter::ClearFadesForNewFormats() {}

void CMevoAudioConverter::RunOutputStages(BYTE*, LONG) {}

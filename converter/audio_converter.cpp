// CMevoAudioConverter: construction, formats, routine selection, buffer sizes,
// Convert, Stop and Reset.
#include "converter/audio_converter.h"

CMevoAudioConverter::CMevoAudioConverter() = default;
CMevoAudioConverter::~CMevoAudioConverter() = default;

HRESULT CMevoAudioConverter::FinalConstruct()
{
    return m_marshaler.Create(static_cast<IUnknown*>(static_cast<IMevoAudioConverter*>(this)));
}

HRESULT CMevoAudioConverter::QueryInterfaceExtra(REFIID riid, void** ppv) { return m_marshaler.QueryMarshal(riid, ppv); }

STDMETHODIMP CMevoAudioConverter::SetQuality(LONG) { return E_NOTIMPL; }
STDMETHODIMP CMevoAudioConverter::SetFilter(LONG, LONG) { return E_NOTIMPL; }
STDMETHODIMP CMevoAudioConverter::SetFormats(LONG, BYTE*, LONG, BYTE*) { return E_NOTIMPL; }
STDMETHODIMP CMevoAudioConverter::InOutBufferSize(LONG, LONG*) { return E_NOTIMPL; }
STDMETHODIMP CMevoAudioConverter::SetVolume(double) { return E_NOTIMPL; }
STDMETHODIMP CMevoAudioConverter::SetVolume_dB(double) { return E_NOTIMPL; }
STDMETHODIMP CMevoAudioConverter::SetVolumeLR(double, double) { return E_NOTIMPL; }
STDMETHODIMP CMevoAudioConverter::SetVolumeLR_dB(double, double) { return E_NOTIMPL; }
STDMETHODIMP CMevoAudioConverter::SetVolumeLRMix(double, double, double, double) { return E_NOTIMPL; }
STDMETHODIMP CMevoAudioConverter::SetVolumeLRMix_dB(double, double, double, double) { return E_NOTIMPL; }
STDMETHODIMP CMevoAudioConverter::Reset() { return E_NOTIMPL; }
STDMETHODIMP CMevoAudioConverter::Convert(LONG, BYTE*, LONG, BYTE*, LONG*) { return E_NOTIMPL; }
STDMETHODIMP CMevoAudioConverter::Stop(LONG, BYTE*, LONG*) { return E_NOTIMPL; }
STDMETHODIMP CMevoAudioConverter::SetVolumeMix(double, LONG) { return E_NOTIMPL; }
STDMETHODIMP CMevoAudioConverter::SetVolumeMix_dB(double, LONG) { return E_NOTIMPL; }
STDMETHODIMP CMevoAudioConverter::SetResamplerLength(LONG) { return E_NOTIMPL; }
STDMETHODIMP CMevoAudioConverter::SetResamplerRatio(double) { return E_NOTIMPL; }

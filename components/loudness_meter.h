// CLoudnessMeter: ILoudnessMeter on libebur128 (gated integrated loudness,
// EBUR128_MODE_I). One measurement per Initialize; calls are serialised by a
// lock of the meter's own, so a reader thread may ask while a feeder feeds.
#pragma once

#include <mevoaudec/loudness_meter.h>

#include "components/components_module.h"
#include "frame/com_object.h"
#include "frame/support_error_info.h"

#include <ebur128.h>

#include <cstdint>
#include <mutex>
#include <string>

class CLoudnessMeter : public mevo::CComObjectRoot,
                       public ILoudnessMeter,
                       public mevo::CSupportErrorInfo<ILoudnessMeter> {
public:
    using ModuleType = CMevoComponentsModule;
    using Interfaces = mevo::InterfaceList<ILoudnessMeter, ISupportErrorInfo>;

    CLoudnessMeter() = default;
    ~CLoudnessMeter();

    // nChannels 1 or 2; nSampleRate 16 Hz to 2.8224 MHz (libebur128's range);
    // nGating must be 1 (a refusal leaves an error object saying which
    // value is wrong); dMaxDuration > 0 measures only that many seconds
    // from the start, anything else measures everything fed.
    STDMETHODIMP Initialize(LONG nChannels, LONG nSampleRate, LONG nGating, double dReserved,
                            double dMaxDuration) override;
    STDMETHODIMP Reserved1() override { return E_NOTIMPL; }
    STDMETHODIMP AddFrames(const float* pFrames, LONG nFrames) override;
    // S_FALSE, *pdLoudness untouched, while nothing fed lies above the
    // absolute gate of -70 LUFS (silence, or less than one 400 ms block).
    STDMETHODIMP GetLoudness(double* pdLoudness) override;

private:
    // E_INVALIDARG, with an error object that says why.
    static HRESULT Refuse(const std::string& why);

    std::mutex m_lock;
    ebur128_state* m_state = nullptr;
    std::uint64_t m_framesLeft = 0;  // frames still measured before the duration limit
};

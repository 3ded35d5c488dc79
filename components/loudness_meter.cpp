/*
 * Feeds the caller's frames to a libebur128 state and reads the integrated loudness back.
 * Initialize creates that state and a budget of frames; until it has succeeded once, the other two
 * calls return E_ACCESSDENIED. AddFrames spends the budget, and GetLoudness may be asked between
 * feeds without ending the measurement.
 */
#include "components/loudness_meter.h"

#include "platform/error_report.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace {
constexpr LONG kMinRate = 16;        // libebur128's accepted range of rates
constexpr LONG kMaxRate = 2822400;
constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();
}  // namespace

HRESULT CLoudnessMeter::Refuse(const std::string& why)
{
    return mevo::ReportError(E_INVALIDARG, IID_ILoudnessMeter, why, "MevoComponents.MevoLoudnessMeter");
}

CLoudnessMeter::~CLoudnessMeter()
{
    if (m_state) ebur128_destroy(&m_state);
}

STDMETHODIMP CLoudnessMeter::Initialize(LONG nChannels, LONG nSampleRate, LONG nGating, double,
                                        double dMaxDuration)
try {
    SetErrorInfo(0, nullptr);
    if (nChannels < 1 || nChannels > 2)
        return Refuse("the meter takes 1 or 2 channels, not " + std::to_string(nChannels));
    if (nSampleRate < kMinRate || nSampleRate > kMaxRate)
        return Refuse("the meter takes rates from 16 to 2822400 Hz, not " + std::to_string(nSampleRate));
    if (nGating != 1) return Refuse("the meter gates as BS.1770 does (1), not as " + std::to_string(nGating));
    ebur128_state* state = ebur128_init(static_cast<unsigned>(nChannels), static_cast<unsigned long>(nSampleRate),
                                        EBUR128_MODE_I);
    if (!state) return E_OUTOFMEMORY;

    // The old measurement is dropped only once the new state exists, so a refused call leaves it
    // usable.
    std::lock_guard lock(m_lock);
    if (m_state) ebur128_destroy(&m_state);
    m_state = state;
    m_framesLeft = kUnlimited;
    // Rounded up to whole frames: 0.5 s at 11025 Hz is 5512.5, hence 5513. NaN fails this test and
    // an infinite product fails the next, so both leave the measurement unlimited.
    if (dMaxDuration > 0) {
        double frames = std::ceil(dMaxDuration * nSampleRate);
        if (frames < static_cast<double>(kUnlimited)) m_framesLeft = static_cast<std::uint64_t>(frames);
    }
    return S_OK;
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CLoudnessMeter::AddFrames(const float* pFrames, LONG nFrames)
try {
    if (nFrames < 0) return E_INVALIDARG;
    if (!pFrames && nFrames > 0) return E_POINTER;
    std::lock_guard lock(m_lock);
    if (!m_state) return E_ACCESSDENIED;
    // With 100 frames left, a block of 480 adds its first 100; later blocks return S_OK
    // unmeasured.
    std::uint64_t frames = std::min<std::uint64_t>(static_cast<std::uint64_t>(nFrames), m_framesLeft);
    if (frames == 0) return S_OK;
    if (ebur128_add_frames_float(m_state, pFrames, static_cast<std::size_t>(frames)) != EBUR128_SUCCESS)
        return E_FAIL;
    // kUnlimited is a marker, not a count, and must not be counted down.
    if (m_framesLeft != kUnlimited) m_framesLeft -= frames;
    return S_OK;
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CLoudnessMeter::GetLoudness(double* pdLoudness)
try {
    if (!pdLoudness) return E_POINTER;
    std::lock_guard lock(m_lock);
    if (!m_state) return E_ACCESSDENIED;
    double loudness = 0;
    if (ebur128_loudness_global(m_state, &loudness) != EBUR128_SUCCESS) return E_FAIL;
    if (!std::isfinite(loudness)) return S_FALSE;
    *pdLoudness = loudness;
    return S_OK;
}
MEVO_CATCH_RETURN_HRESULT

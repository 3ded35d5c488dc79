// The converter's declick and fade settings and its output stages.
#include "converter/audio_converter.h"

#include "converter/decibels.h"

#include <cmath>
#include <limits>

namespace {

// Fade types of the setters: 0 linear, 1 power, 2 exponential, 3 and 4 the
// two S-curves; curve code 2 x type rises, 2 x type + 1 falls.
constexpr LONG kFadeTypeCount = 5;

// Gains are computed and applied a stretch of frames at a time.
constexpr LONG kGainChunk = 1024;

}  // namespace

// Callers check OutputFormat() first, because it is dereferenced here without a test. On failure
// nFrames is left untouched.
bool CMevoAudioConverter::FramesOf(double dDurSec, LONGLONG& nFrames) const
{
    // Adding 0.5 before truncation rounds to the nearest frame: 0.5 s at 44100 Hz gives
    // trunc(22050.5) = 22050.
    const double frames = std::trunc(dDurSec * OutputFormat()->nSamplesPerSec + 0.5);
    // The negated comparison also catches NaN. The LONGLONG maximum rounds up to 2^63 as a double,
    // so >= is needed to keep the cast in range.
    if (!(frames >= 0.0) || frames >= static_cast<double>(std::numeric_limits<LONGLONG>::max())) return false;
    nFrames = static_cast<LONGLONG>(frames);
    return true;
}

STDMETHODIMP CMevoAudioConverter::SetAudioDuration(double dDurSec)
try {
    if (!OutputFormat()) return E_ACCESSDENIED;
    LONGLONG nTotal = 0;
    // The sign is tested here too, since FramesOf rounds a tiny negative duration to 0 frames and
    // accepts it.
    if (!(dDurSec >= 0.0) || !FramesOf(dDurSec, nTotal)) return E_INVALIDARG;
    // Fade setters clamp to this total when they run and nothing recomputes them here, so the
    // duration must be set before the fades.
    m_nTotalFrames = nTotal;
    m_declicker.LimitToTotal(m_nTotalFrames);
    return S_OK;
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CMevoAudioConverter::SetDeclickSize(LONG nSamples)
try {
    m_declicker.SetLength(nSamples);
    return S_OK;
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CMevoAudioConverter::SetDeclicks(LONG bIn, LONG bOut)
try {
    return m_declicker.SetSwitches(bIn, bOut);
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CMevoAudioConverter::SetFadeIn(double dDurSec, LONG nType, double dStartVolume)
try {
    if (!OutputFormat()) return E_ACCESSDENIED;
    LONGLONG nFrames = 0;
    // A positive duration too long to count, infinity included, becomes a fade over the whole
    // piece; a negative one or NaN becomes no fade.
    if (!FramesOf(dDurSec, nFrames)) nFrames = dDurSec > 0.0 ? m_nTotalFrames : 0;
    nFrames = std::min({nFrames, m_nTotalFrames, LONGLONG{std::numeric_limits<ULONG>::max()}});
    // An unknown type leaves no fade.
    const LONG nCode = nType >= 0 && nType < kFadeTypeCount ? 2 * nType : -1;
    m_fadeIn.Configure(static_cast<ULONG>(nFrames), nCode);
    m_nFadeInFrames = m_fadeIn.Length();
    m_dFadeStartVolume = dStartVolume;
    return S_OK;
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CMevoAudioConverter::SetFadeIn_dB(double dDurSec, LONG nType, double dStartVolume_dB)
{
    return SetFadeIn(dDurSec, nType, mevo::FactorFromDecibels(dStartVolume_dB));
}

STDMETHODIMP CMevoAudioConverter::SetFadeOut(double dDurSec, LONG nType, double dEndVolume)
try {
    if (!OutputFormat()) return E_ACCESSDENIED;
    // Unlike SetFadeIn, an unknown type is refused before any field changes, so the previous
    // fade-out stays in force.
    if (nType < 0 || nType >= kFadeTypeCount) return E_INVALIDARG;
    LONGLONG nFrames = 0;
    if (!FramesOf(dDurSec, nFrames)) nFrames = dDurSec > 0.0 ? m_nTotalFrames : 0;
    nFrames = std::min({nFrames, m_nTotalFrames, LONGLONG{std::numeric_limits<ULONG>::max()}});
    // With 480000 total frames and a 96000-frame fade, the start is 384000. A zero-length fade
    // puts the start at the total, which RunFadeOut treats as nothing to do.
    m_nFadeOutStart = m_nTotalFrames - nFrames;
    m_dFadeEndVolume = dEndVolume;
    m_fadeOut.Configure(static_cast<ULONG>(nFrames), 2 * nType + 1);
    return S_OK;
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CMevoAudioConverter::SetFadeOut_dB(double dDurSec, LONG nType, double dEndVolume_dB)
{
    return SetFadeOut(dDurSec, nType, mevo::FactorFromDecibels(dEndVolume_dB));
}

// The lengths are counted in frames of the old output rate, so they can't carry over. The stage
// counters are left to ResetStagesAndStatistics.
void CMevoAudioConverter::ClearFadesForNewFormats()
{
    m_nTotalFrames = 0;
    m_nFadeInFrames = 0;
    m_nFadeOutStart = 0;
    m_fadeIn.Configure(0, mevo::CFadeProfile::eCurveLinearUp);
    m_fadeOut.Configure(0, mevo::CFadeProfile::eCurveLinearDown);
    m_dFadeStartVolume = 0.0;
    m_dFadeEndVolume = 0.0;
}

// The profile keeps its own position, so successive calls must cover successive frames. A count of
// 2500 runs as 1024, 1024 and 452; zero does nothing.
void CMevoAudioConverter::ApplyProfile(mevo::CFadeProfile& profile, const mevo::COutputFrames& block, LONG first,
                                       LONG count)
{
    float gains[kGainChunk];
    while (count > 0) {
        const LONG n = std::min(count, kGainChunk);
        profile.NextGains(gains, n);
        block.Apply(first, gains, n);
        first += n;
        count -= n;
    }
}

void CMevoAudioConverter::RunFadeIn(const mevo::COutputFrames& block)
{
    const LONG n = block.nFrames;
    if (m_bFadeInActive && m_nFadeInFrames > 0) {
        LONGLONG m = n;
        // For a 1000-frame fade in 600-frame blocks, the second block shapes only its first 400
        // frames and ends the fade. A fade ending exactly on a block boundary is switched off by
        // the next block, with m = 0.
        if (m_nFadeInCounter + n > m_nFadeInFrames) {
            m = std::max<LONGLONG>(0, m_nFadeInFrames - m_nFadeInCounter);
            m_bFadeInActive = FALSE;
        }
        ApplyProfile(m_fadeIn, block, 0, static_cast<LONG>(m));
    }
    m_nFadeInCounter += n;
}

void CMevoAudioConverter::RunFadeOut(const mevo::COutputFrames& block)
{
    const LONG n = block.nFrames;
    if (m_nFadeOutStart >= m_nTotalFrames) return;
    // A fade-out of no frames (none set, or set before the duration) would
    // only multiply by 1.
    if (m_nFadeOutCounter + n >= m_nFadeOutStart && m_fadeOut.Length() > 0) {
        // Frames past the announced end keep the profile's last gain, 0.
        const LONG first =
            m_bFadeOutStarted ? 0 : static_cast<LONG>(std::clamp<LONGLONG>(m_nFadeOutStart - m_nFadeOutCounter, 0, n));
        // If 383500 frames have passed and the fade starts at 384000, a 1000-frame block is shaped
        // from frame 500. Later blocks are shaped from frame 0.
        m_bFadeOutStarted = TRUE;
        ApplyProfile(m_fadeOut, block, first, n - first);
    }
    m_nFadeOutCounter += n;
}

void CMevoAudioConverter::RunOutputStages(BYTE* pOut, LONG nFrames)
{
    const WAVEFORMATEX& out = *OutputFormat();
    const bool bFloat = out.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    // 24-bit output is packed before the stages could see it; it is left alone.
    if (nFrames < 1 || (!bFloat && out.wBitsPerSample != 16) || !m_pfnFrameGains) return;
    const mevo::COutputFrames block{pOut, nFrames, out.nBlockAlign, m_pfnFrameGains};
    // The stages edit the same buffer in turn and count its frames separately, so each output
    // block must pass through here once, in stream order.
    m_declicker.Run(block, m_nTotalFrames);
    RunFadeIn(block);
    RunFadeOut(block);
}

void CMevoAudioConverter::ResetStagesAndStatistics()
{
    m_declicker.Rearm();
    m_nFadeInCounter = 0;
    m_nFadeOutCounter = 0;
    // Set even when no fade exists; RunFadeIn also tests the length.
    m_bFadeInActive = TRUE;
    m_bFadeOutStarted = FALSE;
    // The profiles rewind together with the counters above, otherwise gains and frame positions
    // would drift apart. The total and the fade lengths survive.
    m_fadeIn.Rearm();
    m_fadeOut.Rearm();
    // SetDC therefore takes effect only when called after Reset.
    m_stats = {};
    m_fDCL = 0.0f;
    m_fDCR = 0.0f;
}

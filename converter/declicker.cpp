#include "converter/declicker.h"

#include "converter/declick_curve.h"
#include "converter/sample_limit.h"

#include <algorithm>
#include <cstring>

namespace mevo {
namespace {

using V4f = float __attribute__((vector_size(16)));
using V4i = std::int32_t __attribute__((vector_size(16)));
using V8s = std::int16_t __attribute__((vector_size(16)));

// The gains of the frames that fill the next four float lanes: four mono
// frames or two stereo frames.
template <int Channels>
inline V4f LaneGains(const float* g)
{
    if constexpr (Channels == 2) return V4f{g[0], g[0], g[1], g[1]};
    return V4f{g[0], g[1], g[2], g[3]};
}

// A 16-bit sample times a gain from 0 to 1 stays within the 16-bit range
// (the rounded product is never larger than the sample), so limiting it to
// 16 bits is truncation toward zero alone.
inline V4i Truncate(V4f v) { return __builtin_convertvector(v, V4i); }

template <int Channels>
void ApplyGains16(BYTE* pFrames, const float* pGains, LONG nFrames)
{
    constexpr LONG kStep = 8 / Channels;  // frames per eight samples
    LONG k = 0;
    for (; k + kStep <= nFrames; k += kStep) {
        BYTE* frames = pFrames + static_cast<std::ptrdiff_t>(k) * Channels * 2;
        V8s x;
        std::memcpy(&x, frames, sizeof x);
        const V4f lo = __builtin_convertvector(__builtin_convertvector(__builtin_shufflevector(x, x, 0, 1, 2, 3), V4i), V4f);
        const V4f hi = __builtin_convertvector(__builtin_convertvector(__builtin_shufflevector(x, x, 4, 5, 6, 7), V4i), V4f);
        const V4i a = Truncate(lo * LaneGains<Channels>(pGains + k));
        const V4i b = Truncate(hi * LaneGains<Channels>(pGains + k + kStep / 2));
        const V8s y = __builtin_convertvector(__builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7), V8s);
        std::memcpy(frames, &y, sizeof y);
    }
    for (; k < nFrames; ++k) {
        std::int16_t s[Channels];
        BYTE* frame = pFrames + static_cast<std::ptrdiff_t>(k) * Channels * 2;
        std::memcpy(s, frame, sizeof s);
        for (int c = 0; c < Channels; ++c) s[c] = Limit16(static_cast<float>(s[c]) * pGains[k]);
        std::memcpy(frame, s, sizeof s);
    }
}

template <int Channels>
void ApplyGainsFloat(BYTE* pFrames, const float* pGains, LONG nFrames)
{
    constexpr LONG kStep = 4 / Channels;  // frames per four samples
    LONG k = 0;
    for (; k + kStep <= nFrames; k += kStep) {
        BYTE* frames = pFrames + static_cast<std::ptrdiff_t>(k) * Channels * 4;
        V4f x;
        std::memcpy(&x, frames, sizeof x);
        x *= LaneGains<Channels>(pGains + k);
        std::memcpy(frames, &x, sizeof x);
    }
    for (; k < nFrames; ++k) {
        float s[Channels];
        BYTE* frame = pFrames + static_cast<std::ptrdiff_t>(k) * Channels * 4;
        std::memcpy(s, frame, sizeof s);
        for (int c = 0; c < Channels; ++c) s[c] *= pGains[k];
        std::memcpy(frame, s, sizeof s);
    }
}

// Frames past the end of the falling ramp are silenced, a chunk of zero
// gains at a time.
constexpr LONG kZeroChunk = 256;
constexpr float kZeroGains[kZeroChunk] = {};

}  // namespace

FrameGainRoutine SelectFrameGainRoutine(bool bFloatOutput, int nChannels)
{
    static constexpr FrameGainRoutine routines[2][2] = {
        {ApplyGains16<1>, ApplyGains16<2>},
        {ApplyGainsFloat<1>, ApplyGainsFloat<2>},
    };
    return routines[bFloatOutput ? 1 : 0][nChannels == 2 ? 1 : 0];
}

void CDeclicker::SetLength(LONG nLength)
{
    if (nLength == m_length) return;
    std::vector<float> rising = MakeDeclickCurve(nLength);
    m_falling.assign(rising.rbegin(), rising.rend());
    m_rising = std::move(rising);
    m_length = nLength;
}

HRESULT CDeclicker::SetSwitches(LONG bIn, LONG bOut)
{
    if ((bIn || bOut) && !HasCurve()) return E_ACCESSDENIED;
    m_inSwitch = bIn != 0;
    m_outSwitch = bOut != 0;
    return S_OK;
}

void CDeclicker::LimitToTotal(LONGLONG nTotalFrames)
{
    if (nTotalFrames < 2 * static_cast<LONGLONG>(m_length)) SetLength(static_cast<LONG>(nTotalFrames / 2));
}

void CDeclicker::Rearm()
{
    m_inActive = m_inSwitch;
    m_outActive = false;
    m_counter = 0;
}

void CDeclicker::Run(const COutputFrames& block, LONGLONG nTotalFrames)
{
    if ((!m_inSwitch && !m_outSwitch) || !HasCurve()) return;
    const LONG n = block.nFrames;
    if (m_inActive) {
        LONGLONG m = n;
        if (m_counter + n > m_length) {
            m = std::max<LONGLONG>(0, m_length - m_counter);
            m_inActive = false;
        }
        if (m > 0) block.Apply(0, m_rising.data() + m_counter, static_cast<LONG>(m));
    }
    // The falling region is looked for in every block, so a block that also
    // ends the rising ramp cannot hide it.
    const LONGLONG outStart = nTotalFrames - m_length;
    if (!m_outActive && m_counter + n >= outStart) m_outActive = m_outSwitch;
    if (m_outActive) {
        // A region that began before this block (no total announced, or a
        // ramp longer than half the total) goes on at the entry of this
        // block's first frame.
        const auto first = static_cast<LONG>(std::clamp<LONGLONG>(outStart - m_counter, 0, n));
        const LONGLONG entry = m_counter + first - outStart;
        const auto onCurve = static_cast<LONG>(std::clamp<LONGLONG>(m_length - entry, 0, n - first));
        if (onCurve > 0) block.Apply(first, m_falling.data() + entry, onCurve);
        block.Silence(first + onCurve, n - first - onCurve);
    }
    m_counter += n;
}

void COutputFrames::Silence(LONG first, LONG count) const
{
    while (count > 0) {
        const LONG chunk = std::min(count, kZeroChunk);
        Apply(first, kZeroGains, chunk);
        first += chunk;
        count -= chunk;
    }
}

}  // namespace mevo

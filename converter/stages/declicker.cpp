#include "converter/stages/declicker.h"

#include "converter/stages/declick_curve.h"

#include <algorithm>

namespace mevo {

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

}  // namespace mevo

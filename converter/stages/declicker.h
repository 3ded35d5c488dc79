// The declick stage: a short rising ramp over the first frames after Reset
// and a falling one over the last frames before the announced total, applied
// in place to converted output.
#pragma once

#include "converter/stages/frame_gains.h"

#include <mevoaudec/types.h>

#include <vector>

namespace mevo {

class CDeclicker {
public:
    LONG Length() const { return m_length; }
    bool HasCurve() const { return m_length >= 1 && !m_rising.empty(); }

    // Rebuilds the curves when the length changes; below 1 no curve is left.
    void SetLength(LONG nLength);
    // E_ACCESSDENIED when either switch is turned on without a curve.
    HRESULT SetSwitches(LONG bIn, LONG bOut);
    // Keeps the two regions apart: the length is cut to half the total.
    void LimitToTotal(LONGLONG nTotalFrames);
    // Arms the stage for a new piece.
    void Rearm();

    // Applies the ramps to the next block of output of a piece of
    // nTotalFrames frames.
    void Run(const COutputFrames& block, LONGLONG nTotalFrames);

private:
    bool m_inSwitch = false;
    bool m_outSwitch = false;
    bool m_inActive = false;
    bool m_outActive = false;
    LONG m_length = 0;             // frames of each ramp
    std::vector<float> m_rising;   // m_length entries, ending at exactly 1
    std::vector<float> m_falling;  // m_rising reversed
    LONGLONG m_counter = 0;        // output frames seen since Rearm
};

}  // namespace mevo

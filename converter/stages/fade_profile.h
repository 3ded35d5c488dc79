// The gain curve of one fade: a linear ramp or one of four tabulated shapes,
// rising or falling, stretched over a length in frames. One gain per frame.
#pragma once

#include <mevoaudec/types.h>

#include <array>

namespace mevo {

class CFadeProfile {
public:
    // Curve codes: even codes rise from 0 to 1, odd codes fall from 1 to 0.
    enum ECurve : LONG {
        eCurveLinearUp = 0,
        eCurveLinearDown = 1,
        eCurvePowerUp = 2,
        eCurvePowerDown = 3,
        eCurveExpUp = 4,
        eCurveExpDown = 5,
        eCurveS14Up = 6,
        eCurveS14Down = 7,
        eCurveS2Up = 8,
        eCurveS2Down = 9,
    };
    // Entries of each shape table.
    static constexpr int kTableSize = 1000;
    using Table = std::array<float, kTableSize>;

    CFadeProfile() = default;

    // A length of 0 or an unknown code gives no fade (every gain 1).
    void Configure(ULONG nLength, LONG nCode);
    // Starts the same curve again from its first frame.
    void Rearm() { Configure(m_length, m_code); }

    // The gain of the next frame, as the 32-bit float it is applied as.
    float NextGain();
    // Fills pGains with the gains of the next nFrames frames.
    void NextGains(float* pGains, LONG nFrames);

    ULONG Length() const { return m_length; }
    LONG Code() const { return m_code; }

    // The shape table a table code reads (codes 2 to 9); shared by every
    // profile of the process and never changed.
    static const Table& ShapeTable(LONG nCode);

private:
    LONG m_code = eCurveLinearUp;
    ULONG m_length = 0;                  // frames; 0 = no fade
    const float* m_table = nullptr;      // null for the linear codes
    double m_step = 0.0;                 // per frame: table entries, or gain for linear codes
    double m_gain = 1.0;                 // what the next call returns
    double m_position = 0.0;             // in table entries
};

// The gains of nFrames frames of a table fade, from its running gain and
// table position, which it advances; one per instruction set.
using TableGainRoutine = void (*)(const float* table, double step, float* pGains, LONG nFrames, double& gain,
                                  double& position);
namespace detail {
TableGainRoutine Avx2TableGains();
}  // namespace detail

}  // namespace mevo

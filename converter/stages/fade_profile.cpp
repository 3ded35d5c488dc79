#include "converter/stages/fade_profile.h"

#include "converter/instruction_set.h"
#include "converter/stages/fade_table_kernel.h"
#include "converter/stages/running_sum.h"

#include <algorithm>
#include <cmath>

namespace mevo {
namespace {

constexpr int S = CFadeProfile::kTableSize;

// The eight shape tables, indexed by curve code - 2: rising tables at even
// indices, their falling originals at odd ones.
struct CShapeTables {
    std::array<CFadeProfile::Table, 8> tables;

    CShapeTables()
    {
        auto sCurve = [](double a, double x) {
            return 0.5 * (std::pow(a, -10.0 * x) + 1.0 - std::pow(a, 10.0 * x - 10.0)) +
                   0.5 * std::pow(a, -10.0) * (1.0 - 2.0 * x);
        };
        // The exponential shape is a running product so that 256^-x falls by
        // the same factor from entry to entry.
        const double expFactor = std::pow(256.0, -1.0 / S);
        double expValue = 1.0;
        for (int i = 0; i < S; ++i) {
            const double x = static_cast<double>(i) / S;
            Falling(CFadeProfile::eCurvePowerDown)[i] = static_cast<float>(2.0 - std::pow(2.0, x));
            Falling(CFadeProfile::eCurveExpDown)[i] = static_cast<float>(expValue);
            Falling(CFadeProfile::eCurveS14Down)[i] = static_cast<float>(sCurve(1.4, x));
            Falling(CFadeProfile::eCurveS2Down)[i] = static_cast<float>(sCurve(2.0, x));
            expValue *= expFactor;
        }
        for (LONG down = CFadeProfile::eCurvePowerDown; down <= CFadeProfile::eCurveS2Down; down += 2) {
            CFadeProfile::Table& falling = Falling(down);
            CFadeProfile::Table& rising = tables[down - 3];
            falling[0] = 1.0f;
            falling[S - 1] = 0.0f;
            for (int j = 0; j < S; ++j) rising[j] = falling[S - 1 - j];
        }
    }

    CFadeProfile::Table& Falling(LONG code) { return tables[code - 2]; }
};

}  // namespace

const CFadeProfile::Table& CFadeProfile::ShapeTable(LONG nCode)
{
    static const CShapeTables shapes;
    return shapes.tables[nCode - eCurvePowerUp];
}

void CFadeProfile::Configure(ULONG nLength, LONG nCode)
{
    const bool known = nCode >= eCurveLinearUp && nCode <= eCurveS2Down;
    if (known) m_code = nCode;
    m_table = nullptr;
    m_step = 0.0;
    m_position = 0.0;
    m_gain = 1.0;
    if (nLength == 0 || !known) {
        m_length = 0;
        return;
    }
    const bool rising = nCode % 2 == 0;
    if (nCode <= eCurveLinearDown) {
        m_step = (rising ? 1.0 : -1.0) / nLength;
    } else {
        m_step = static_cast<double>(S) / nLength;
        m_table = ShapeTable(nCode).data();
    }
    if (rising) m_gain = 0.0;
    m_length = nLength;
}

namespace {

// One frame of a linear ramp: the current gain, then one step on, held
// within 0 to 1.
inline float LinearStep(double& gain, double step)
{
    const double current = gain;
    const double next = gain + step;
    gain = next < 0.0 ? 0.0 : next > 1.0 ? 1.0 : next;
    return static_cast<float>(current);
}

// A linear ramp that stays within 0 to 1: the current gain, then one step
// on, frame by frame.
void LinearGains(float* pGains, LONG nFrames, double& gain, double step)
{
    if (nFrames < 1) return;
    pGains[0] = static_cast<float>(gain);
    AdvanceRunningSum(gain, step, pGains + 1, nFrames - 1);
    gain += step;
}

// Chosen on first use, after any test hook has run.
TableGainRoutine TableGainsRoutine()
{
    static const TableGainRoutine routine = [] {
        if constexpr (kWithAvx2) {
            if (ActiveInstructionSet() == EInstructionSet::Avx2) return detail::Avx2TableGains();
        }
        return TableGainRoutine{TableGains};
    }();
    return routine;
}

}  // namespace

float CFadeProfile::NextGain()
{
    if (m_length == 0) return 1.0f;
    if (!m_table) return LinearStep(m_gain, m_step);
    m_position += m_step;
    return TableRead(m_table, m_gain, m_position);
}

void CFadeProfile::NextGains(float* pGains, LONG nFrames)
{
    if (m_length == 0) {
        for (LONG k = 0; k < nFrames; ++k) pGains[k] = 1.0f;
        return;
    }
    // The running values stay in registers through the loops.
    double gain = m_gain;
    double position = m_position;
    const double step = m_step;
    if (!m_table) {
        // Where no step of this call can leave 0 to 1 the hold is a no-op
        // and is left out; near the ends it is kept frame by frame.
        const double reach = std::fabs(step) * (nFrames + 1.0) * (1.0 + 1e-6);
        if (gain - reach > 0.0 && gain + reach < 1.0) {
            LinearGains(pGains, nFrames, gain, step);
        } else {
            for (LONG k = 0; k < nFrames; ++k) pGains[k] = LinearStep(gain, step);
        }
    } else {
        TableGainsRoutine()(m_table, step, pGains, nFrames, gain, position);
    }
    m_gain = gain;
    m_position = position;
}

}  // namespace mevo

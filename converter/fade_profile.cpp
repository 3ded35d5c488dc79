#include "converter/fade_profile.h"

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
    gain = std::fmin(1.0, std::fmax(0.0, gain + step));
    return static_cast<float>(current);
}

// One frame of a tabulated shape. The table is read between entries; the
// value computed at a position is handed out one frame later, so the first
// frame gets the start gain.
inline float TableStep(const float* table, double& gain, double& position, double step)
{
    position += step;
    const double whole = std::trunc(position);
    if (whole + 1.0 > S - 1) return table[S - 1];
    if (whole < 0.0) return table[0];
    const auto i = static_cast<int>(whole);
    const double fraction = position - whole;
    const double current = gain;
    gain = table[i] * (1.0 - fraction) + table[i + 1] * fraction;
    return static_cast<float>(current);
}

}  // namespace

float CFadeProfile::NextGain()
{
    if (m_length == 0) return 1.0f;
    if (!m_table) return LinearStep(m_gain, m_step);
    return TableStep(m_table, m_gain, m_position, m_step);
}

void CFadeProfile::NextGains(float* pGains, LONG nFrames)
{
    if (m_length == 0) {
        for (LONG k = 0; k < nFrames; ++k) pGains[k] = 1.0f;
    } else if (!m_table) {
        for (LONG k = 0; k < nFrames; ++k) pGains[k] = LinearStep(m_gain, m_step);
    } else {
        for (LONG k = 0; k < nFrames; ++k) pGains[k] = TableStep(m_table, m_gain, m_position, m_step);
    }
}

}  // namespace mevo

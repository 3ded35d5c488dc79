#include "converter/running_sum.h"

#include <cmath>
#include <limits>

namespace mevo {
namespace {

// How many further additions of step to x add exactly d = (x + step) - x
// each: as many as keep every sum two steps or more inside the binade of x,
// where sums are rounded to whole units of the binade. None when x is not
// positive, when step does not move x, or when step lies halfway between two
// units, which rounds to even and so depends on the sum's last bit.
LONG SteadyRun(double x, double step, double d, LONG nMax)
{
    // Subnormal sums have a fixed unit, and the top binade no upper edge.
    if (!(x >= std::numeric_limits<double>::min()) || d == 0.0) return 0;
    int exponent = 0;
    std::frexp(x, &exponent);  // x in [2^(exponent-1), 2^exponent)
    if (exponent >= std::numeric_limits<double>::max_exponent) return 0;
    const double unit = std::ldexp(1.0, exponent - 53);
    if (std::fabs(step - d) * 2.0 == unit) return 0;
    const double room = d > 0.0 ? std::ldexp(1.0, exponent) - x : x - std::ldexp(1.0, exponent - 1);
    const double steps = room / std::fabs(d) - 2.0;
    if (!(steps >= 1.0)) return 0;
    return steps >= nMax ? nMax : static_cast<LONG>(steps);
}

}  // namespace

void AdvanceRunningSum(double& x, double step, double* pValues, LONG n)
{
    while (n > 0) {
        const double next = x + step;
        const LONG run = SteadyRun(x, step, next - x, n);
        if (run == 0) {
            // Near a binade's edge, or a step that does not fit the rule:
            // one addition as the serial sum makes it.
            *pValues++ = x = next;
            --n;
            continue;
        }
        // Within the binade, k * d and x + k * d are exact: both are whole
        // units below 2^53 of them.
        const double d = next - x;
        const double base = x;  // a local: pValues may not be seen to alias x
        for (LONG k = 0; k < run; ++k) pValues[k] = base + static_cast<double>(k + 1) * d;
        x = pValues[run - 1];
        pValues += run;
        n -= run;
    }
}

}  // namespace mevo

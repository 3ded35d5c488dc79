#include "converter/stages/declick_curve.h"

#include "converter/resample/kaiser.h"

#include <cstddef>

namespace mevo {
namespace {

constexpr double kBeta = 8.96;  // Kaiser shape of the ramp

}  // namespace

std::vector<float> MakeDeclickCurve(LONG nLength)
{
    if (nLength < 1) return {};
    const LONG half = nLength / 2;
    const LONG odd = nLength % 2;
    // A curve of one frame has no width to shape; its single entry is the
    // full gain (the window formula would divide by zero there).
    const double span = nLength - odd > 0 ? static_cast<double>(nLength - odd) : 0.0;

    std::vector<double> running(static_cast<std::size_t>(nLength));
    double total = 0.0;
    for (LONG j = -half; j < half + odd; ++j) {
        double r = 0.0;
        if (span > 0.0) {
            const double t = 2.0 * j / span;
            r = 1.0 - t * t;
        }
        total += KaiserWindow(kBeta, r);
        running[static_cast<std::size_t>(j + half)] = total;
    }
    std::vector<float> curve(running.size());
    for (std::size_t i = 0; i < running.size(); ++i) curve[i] = static_cast<float>(running[i] / total);
    return curve;
}

}  // namespace mevo

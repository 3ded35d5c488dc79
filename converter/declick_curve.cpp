#include "converter/declick_curve.h"

#include <cmath>

namespace mevo {
namespace {

// The modified Bessel function of order 0 by its power series, summed until
// a term falls to 1e-7 of the sum.
double BesselI0(double x)
{
    const double x2 = x * x;
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1;; ++k) {
        term *= x2 / (4.0 * k * k);
        sum += term;
        if (term <= 1e-7 * sum) return sum;
    }
}

constexpr double kBeta = 8.96;

}  // namespace

std::vector<float> MakeDeclickCurve(LONG nLength)
{
    if (nLength < 1) return {};
    const LONG half = nLength / 2;
    const LONG odd = nLength % 2;
    // A curve of one frame has no width to shape; its single entry is the
    // full gain (the window formula would divide by zero there).
    const double span = nLength - odd > 0 ? static_cast<double>(nLength - odd) : 0.0;
    const double norm = BesselI0(kBeta);

    std::vector<double> running(static_cast<size_t>(nLength));
    double total = 0.0;
    for (LONG j = -half; j < half + odd; ++j) {
        double r = 0.0;
        if (span > 0.0) {
            const double t = 2.0 * j / span;
            r = 1.0 - t * t;
        }
        if (r < 0.0) r = 0.0;
        total += BesselI0(kBeta * std::sqrt(r)) / norm;
        running[static_cast<size_t>(j + half)] = total;
    }
    std::vector<float> curve(running.size());
    for (size_t i = 0; i < running.size(); ++i) curve[i] = static_cast<float>(running[i] / total);
    return curve;
}

}  // namespace mevo

/*
 * Evaluates the Kaiser window as a ratio of two Bessel series, with beta chosen piecewise from the
 * attenuation.
 */
#include "converter/resample/kaiser.h"

#include <cmath>

namespace mevo {

double BesselI0(double x)
{
    const double quarterSquare = x * x / 4.0;
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1;; ++k) {
        // For x = 2 the terms run 1, 1, 0.25.
        term *= quarterSquare / (static_cast<double>(k) * k);
        sum += term;
        if (term <= 1e-7 * sum) return sum;
    }
}

double KaiserBeta(double dAttenuationDb)
{
    if (dAttenuationDb >= 50.0) return 0.1102 * (dAttenuationDb - 8.71);
    if (dAttenuationDb >= 21.0)
        return 0.5842 * std::pow(dAttenuationDb - 21.0, 0.4) + 0.07886 * (dAttenuationDb - 21.0);
    return 0.0;
}

double KaiserWindow(double dBeta, double r)
{
    // Clamping keeps a slightly negative r from yielding NaN.
    return BesselI0(dBeta * std::sqrt(r > 0.0 ? r : 0.0)) / BesselI0(dBeta);
}

}  // namespace mevo

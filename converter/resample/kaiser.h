// Kaiser window helpers shared by the interpolator's prototype filter and the
// anti-aliasing low-pass.
#pragma once

namespace mevo {

// Modified Bessel function of the first kind, order 0, by its power series;
// the summation stops after the first term at most 1e-7 of the running sum.
double BesselI0(double x);

// Kaiser shape parameter beta for a stop-band attenuation in dB.
double KaiserBeta(double dAttenuationDb);

// Kaiser window value for r = 1 - (position / half length)^2, 0 <= r <= 1.
double KaiserWindow(double dBeta, double r);

}  // namespace mevo

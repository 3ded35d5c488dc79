// Decibels and linear factors: x gives 20 log10(x) dB, d dB give 10^(d/20).
// The converter's floor is -999 dB, both ways.
#pragma once

#include <algorithm>
#include <cmath>

namespace mevo {

inline constexpr double kDecibelFloor = -999.0;

// Below the floor the factor is 0 (silence).
inline double FactorFromDecibels(double dB) { return dB < kDecibelFloor ? 0.0 : std::pow(10.0, dB / 20.0); }

// A factor of 0 or below, or one whose level falls under the floor, reads as the floor.
inline double DecibelsFromFactor(double factor)
{
    return factor <= 0.0 ? kDecibelFloor : std::max(20.0 * std::log10(factor), kDecibelFloor);
}

}  // namespace mevo

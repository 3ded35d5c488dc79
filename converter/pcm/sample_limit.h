// The two scales samples travel on and the rules that cross between them.
#pragma once

#include <cmath>
#include <cstdint>

namespace mevo {

// Full scale of the 16-bit scale, and its inverse that brings a sample to
// the float scale (full scale 1.0). Both are powers of two, so scaling by
// them is exact.
inline constexpr float kFullScale16 = 32768.0f;
inline constexpr float kInvFullScale16 = 1.0f / 32768.0f;

// A float on the 16-bit scale as a 16-bit sample: values beyond the range
// saturate, the rest are truncated toward zero (100.7 -> 100, -100.7 -> -100).
// A NaN becomes 0 rather than an undefined conversion.
inline std::int16_t Limit16(float v)
{
    v = v < -32768.0f ? -32768.0f : v;
    v = v > 32767.0f ? 32767.0f : v;
    v = v == v ? v : 0.0f;
    return static_cast<std::int16_t>(static_cast<std::int32_t>(v));
}

// Gains and offsets are compared with a tolerance of one thousandth: a and b
// count as equal when |a - b| in single precision, times 1000, truncates to 0.
inline bool IsNear(float a, float b) { return std::fabs(a - b) * 1000.0f < 1.0f; }

}  // namespace mevo

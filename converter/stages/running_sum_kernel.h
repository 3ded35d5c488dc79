// The running sum's loops, written once: included by running_sum.cpp and,
// inside its AVX2 bracket, running_sum_avx2.cpp, each getting its own copy
// (internal linkage) built for its instruction set.
#pragma once

#include <mevoaudec/types.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace mevo {
namespace {

// 2^(biased - 1023): the power of two of a biased double exponent.
inline double PowerOfTwo(std::uint64_t biased) { return std::bit_cast<double>(biased << 52); }

// How many further additions of step to x add exactly d = (x + step) - x
// each: as many as keep every sum two steps or more inside the binade of x,
// where sums are rounded to whole units of the binade. None when x is not
// positive, when step does not move x, or when step lies halfway between two
// units, which rounds to even and so depends on the sum's last bit.
LONG SteadyRun(double x, double step, double d, LONG nMax)
{
    // x in [2^(e - 1023), 2^(e - 1022)) with unit 2^(e - 1075). Binades whose
    // unit is not a normal double, and the top one, which has no upper edge,
    // are left to the serial sum; so are x <= 0 and NaN.
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const std::uint64_t e = bits >> 52;  // the sign bit makes negatives large
    if (e <= 52 || e >= 2046 || d == 0.0) return 0;
    const double unit = PowerOfTwo(e - 52);
    if (std::fabs(step - d) * 2.0 == unit) return 0;
    const double room = d > 0.0 ? PowerOfTwo(e + 1) - x : x - PowerOfTwo(e);
    const double steps = room / std::fabs(d) - 2.0;
    if (!(steps >= 1.0)) return 0;
    return steps >= nMax ? nMax : static_cast<LONG>(steps);
}

using V4d = double __attribute__((vector_size(32)));
using V4f = float __attribute__((vector_size(16)));

// The terms go by value, as registers: StoreTerms is always inlined, so the
// calling convention of 32-byte vectors never applies (clang warns of it at
// every call in the baseline build).
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wpsabi"
#endif
[[gnu::always_inline]] inline void StoreTerms(V4d terms, double* p) { std::memcpy(p, &terms, sizeof terms); }
[[gnu::always_inline]] inline void StoreTerms(V4d terms, float* p)
{
    const V4f rounded = __builtin_convertvector(terms, V4f);
    std::memcpy(p, &rounded, sizeof rounded);
}

template <typename T>
void Advance(double& x, double step, T* pValues, LONG n)
{
    while (n > 0) {
        const double next = x + step;
        const LONG run = SteadyRun(x, step, next - x, n);
        if (run == 0) {
            // Near a binade's edge, or a step that does not fit the rule:
            // one addition as the serial sum makes it.
            x = next;
            *pValues++ = static_cast<T>(x);
            --n;
            continue;
        }
        // Within the binade, k * d and x + k * d are exact: both are whole
        // units below 2^53 of them. So are the sums of such terms, which
        // lets four vectors of terms advance by 16 d without a conversion
        // of k or a multiplication.
        const double d = next - x;
        const double base = x;  // a local: pValues may not be seen to alias x
        LONG k = 0;
        if (run >= 16) {
            const V4d first = {base + d, base + 2.0 * d, base + 3.0 * d, base + 4.0 * d};
            V4d terms[4] = {first, first + 4.0 * d, first + 8.0 * d, first + 12.0 * d};
            const double advance = 16.0 * d;
            for (; k + 16 <= run; k += 16) {
                for (int v = 0; v < 4; ++v) {
                    StoreTerms(terms[v], pValues + k + 4 * v);
                    terms[v] += advance;
                }
            }
        }
        for (; k < run; ++k) pValues[k] = static_cast<T>(base + static_cast<double>(k + 1) * d);
        x = base + static_cast<double>(run) * d;
        pValues += run;
        n -= run;
    }
}

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

}  // namespace
}  // namespace mevo

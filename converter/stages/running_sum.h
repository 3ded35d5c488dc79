// A running double-precision sum of a constant step, computed many terms at
// a time with the very values the one-by-one additions give.
#pragma once

#include <mevoaudec/types.h>

namespace mevo {

// Writes to pValues the n values x takes under x += step, one addition at a
// time, and leaves x at the last. Bit for bit the serial result: within one
// binade of x every addition rounds to the same multiple of the binade's
// unit, so runs of terms there are x + k * d, free of the addition chain.
// The float form stores each value rounded to float.
void AdvanceRunningSum(double& x, double step, double* pValues, LONG n);
void AdvanceRunningSum(double& x, double step, float* pValues, LONG n);

// The two forms of one instruction set.
struct SRunningSumRoutines {
    void (*pfnDouble)(double& x, double step, double* pValues, LONG n);
    void (*pfnFloat)(double& x, double step, float* pValues, LONG n);
};
namespace detail {
const SRunningSumRoutines& Avx2RunningSumRoutines();
}  // namespace detail

}  // namespace mevo

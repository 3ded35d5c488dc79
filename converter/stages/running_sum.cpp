/*
 * Forwards both forms of the running sum to one pair of routines, AVX2 or baseline, picked by the
 * first call of either form.
 */
#include "converter/stages/running_sum.h"

#include "converter/instruction_set.h"
#include "converter/stages/running_sum_kernel.h"

namespace mevo {
namespace {

constexpr SRunningSumRoutines kBaseline = {Advance<double>, Advance<float>};

// Chosen on first use, after any test hook has run.
const SRunningSumRoutines& Routines()
{
    // The initialiser runs once, even when threads race to the first call; later calls reuse the
    // reference without asking for the instruction set again.
    static const SRunningSumRoutines& routines = []() -> const SRunningSumRoutines& {
        if constexpr (kWithAvx2) {
            if (ActiveInstructionSet() == EInstructionSet::Avx2) return detail::Avx2RunningSumRoutines();
        }
        return kBaseline;
    }();
    return routines;
}

}  // namespace

void AdvanceRunningSum(double& x, double step, double* pValues, LONG n) { Routines().pfnDouble(x, step, pValues, n); }

void AdvanceRunningSum(double& x, double step, float* pValues, LONG n) { Routines().pfnFloat(x, step, pValues, n); }

}  // namespace mevo

// The AVX2 build of the running sum: four vectors of four terms a step.
#include "converter/instruction_set.h"
#include "converter/stages/running_sum.h"

#include <mevoaudec/types.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

MEVO_AVX2_BEGIN
#include "converter/stages/running_sum_kernel.h"

namespace mevo {
namespace {
constexpr SRunningSumRoutines kAvx2 = {Advance<double>, Advance<float>};
}  // namespace
}  // namespace mevo
MEVO_AVX2_END

const mevo::SRunningSumRoutines& mevo::detail::Avx2RunningSumRoutines() { return kAvx2; }

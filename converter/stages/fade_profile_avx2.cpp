// The AVX2 build of the table fades' gain loops.
#include "converter/instruction_set.h"
#include "converter/stages/fade_profile.h"
#include "converter/stages/running_sum.h"

#include <algorithm>

MEVO_AVX2_BEGIN
#include "converter/stages/fade_table_kernel.h"
MEVO_AVX2_END

mevo::TableGainRoutine mevo::detail::Avx2TableGains() { return TableGains; }

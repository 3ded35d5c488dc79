#include "converter/instruction_set.h"

#include <atomic>

namespace mevo {
namespace {

EInstructionSet Detect()
{
#if MEVO_WITH_AVX2
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return EInstructionSet::Avx2;
#endif
    return EInstructionSet::Baseline;
}

// Asked on first use, whichever thread and static constructor comes first.
std::atomic<EInstructionSet>& Active()
{
    static std::atomic<EInstructionSet> set{Detect()};
    return set;
}

}  // namespace

EInstructionSet ActiveInstructionSet() { return Active().load(std::memory_order_relaxed); }

void UseBaselineRoutines() { Active().store(EInstructionSet::Baseline, std::memory_order_relaxed); }

}  // namespace mevo

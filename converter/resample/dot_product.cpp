/*
 * Chooses the inner-product routines for a channel and tap count: the AVX2 set when it is built in
 * and is the active instruction set, otherwise the portable one.
 */
#include "converter/resample/dot_product.h"

#include "converter/instruction_set.h"

#include "converter/resample/dot_product_kernel.h"

namespace mevo {

namespace {
// A separate multiply and add: contraction stays off in the portable build.
struct SMulAdd {
    float operator()(float c, float x, float acc) const { return acc + c * x; }
};
}  // namespace

SDotRoutines PortableDotRoutines(LONG nChannels, LONG nTaps)
{
    return detail::DotRoutinesFor<SMulAdd>(nChannels, nTaps, false);
}

SDotRoutines WideDotRoutines([[maybe_unused]] LONG nChannels, [[maybe_unused]] LONG nTaps)
{
    if constexpr (kWithAvx2) {
        if (ActiveInstructionSet() == EInstructionSet::Avx2) return detail::Avx2DotRoutines(nChannels, nTaps);
    }
    // The null pfnBatch of an empty set is what makes SelectDotRoutines fall back to the portable
    // routines.
    return {};
}

SDotRoutines SelectDotRoutines(LONG nChannels, LONG nTaps)
{
    SDotRoutines wide = WideDotRoutines(nChannels, nTaps);
    return wide.pfnBatch ? wide : PortableDotRoutines(nChannels, nTaps);
}

}  // namespace mevo

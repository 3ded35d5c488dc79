// The AVX2/FMA build of the group kernel. Only WideDotRoutines calls in
// here, after asking the processor; everything else compiled for the wider
// instruction set has internal linkage, so no baseline code can reach it.
#include "converter/dot_product.h"

#if defined(__x86_64__) || defined(__i386__)
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#include "converter/dot_product_kernel.h"

namespace mevo {

namespace {
struct SFusedMulAdd {
    float operator()(float c, float x, float acc) const { return __builtin_fmaf(c, x, acc); }
};
}  // namespace

SDotRoutines detail::Avx2DotRoutines(LONG nChannels, LONG nTaps)
{
    return DotRoutinesFor<SFusedMulAdd>(nChannels, nTaps, true);
}

}  // namespace mevo
#pragma GCC pop_options

#endif

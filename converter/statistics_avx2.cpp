// The AVX2 build of the 16-bit statistics kernel. Only the routine selection
// calls in here, after asking the processor; everything compiled for the
// wider instruction set has internal linkage.
#include "converter/statistics.h"

#if defined(__x86_64__) || defined(__i386__)
#pragma GCC push_options
#pragma GCC target("avx2")
#include "converter/statistics_pcm16_kernel.h"

namespace mevo {

namespace {
template <int Channels>
void AccumulatePcm16Avx2(CLevelStatistics& stats, const BYTE* p, LONG nFrames)
{
    pcm16::Accumulate<32, Channels>(stats, p, nFrames);
}
}  // namespace

StatisticsRoutine detail::Avx2Pcm16StatisticsRoutine(int nChannels)
{
    return nChannels == 2 ? AccumulatePcm16Avx2<2> : AccumulatePcm16Avx2<1>;
}

}  // namespace mevo
#pragma GCC pop_options
#endif

#include "converter/stages/frame_gains.h"

#include "converter/instruction_set.h"

#include "converter/stages/frame_gains_tail.h"

#include <algorithm>
#include <cstring>

namespace mevo {
namespace {

using V4f = float __attribute__((vector_size(16)));
using V4i = std::int32_t __attribute__((vector_size(16)));
using V8s = std::int16_t __attribute__((vector_size(16)));

// The gains of the frames that fill the next four float lanes: four mono
// frames or two stereo frames.
template <int Channels>
inline V4f LaneGains(const float* g)
{
    if constexpr (Channels == 2) return V4f{g[0], g[0], g[1], g[1]};
    return V4f{g[0], g[1], g[2], g[3]};
}

// A 16-bit sample times a gain from 0 to 1 stays within the 16-bit range
// (the rounded product is never larger than the sample), so limiting it to
// 16 bits is truncation toward zero alone.
inline V4i Truncate(V4f v) { return __builtin_convertvector(v, V4i); }

// Eight samples a step.
template <int Channels>
void ApplyGains16(BYTE* pFrames, const float* pGains, LONG nFrames)
{
    ApplyInSteps<std::int16_t, Channels, 8>(pFrames, pGains, nFrames, [](BYTE* frames, const float* g) {
        V8s x;
        std::memcpy(&x, frames, sizeof x);
        const V4f lo = __builtin_convertvector(__builtin_convertvector(__builtin_shufflevector(x, x, 0, 1, 2, 3), V4i), V4f);
        const V4f hi = __builtin_convertvector(__builtin_convertvector(__builtin_shufflevector(x, x, 4, 5, 6, 7), V4i), V4f);
        const V4i a = Truncate(lo * LaneGains<Channels>(g));
        const V4i b = Truncate(hi * LaneGains<Channels>(g + 4 / Channels));
        const V8s y = __builtin_convertvector(__builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7), V8s);
        std::memcpy(frames, &y, sizeof y);
    });
}

// Four samples a step.
template <int Channels>
void ApplyGainsFloat(BYTE* pFrames, const float* pGains, LONG nFrames)
{
    ApplyInSteps<float, Channels, 4>(pFrames, pGains, nFrames, [](BYTE* frames, const float* g) {
        V4f x;
        std::memcpy(&x, frames, sizeof x);
        x *= LaneGains<Channels>(g);
        std::memcpy(frames, &x, sizeof x);
    });
}

// Frames past the end of the falling ramp are silenced, a chunk of zero
// gains at a time.
constexpr LONG kZeroChunk = 256;
constexpr float kZeroGains[kZeroChunk] = {};

}  // namespace

FrameGainRoutine detail::BaselineFrameGainRoutine(bool bFloatOutput, int nChannels)
{
    static constexpr FrameGainRoutine routines[2][2] = {
        {ApplyGains16<1>, ApplyGains16<2>},
        {ApplyGainsFloat<1>, ApplyGainsFloat<2>},
    };
    return routines[bFloatOutput ? 1 : 0][nChannels == 2 ? 1 : 0];
}

FrameGainRoutine SelectFrameGainRoutine(bool bFloatOutput, int nChannels)
{
    if constexpr (kWithAvx2) {
        if (ActiveInstructionSet() == EInstructionSet::Avx2) return detail::Avx2FrameGainRoutine(bFloatOutput, nChannels);
    }
    return detail::BaselineFrameGainRoutine(bFloatOutput, nChannels);
}

void COutputFrames::Silence(LONG first, LONG count) const
{
    while (count > 0) {
        const LONG chunk = std::min(count, kZeroChunk);
        Apply(first, kZeroGains, chunk);
        first += chunk;
        count -= chunk;
    }
}

}  // namespace mevo

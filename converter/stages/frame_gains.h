// Per-frame gains applied in place to converted output: the routine that
// multiplies each frame by its own gain, and a block of output frames as the
// declick and fade stages see it.
#pragma once

#include <mevoaudec/types.h>

#include <cstddef>

namespace mevo {

// Multiplies each of nFrames output frames by its own gain from 0 to 1 (one
// gain for every channel of a frame), in place. 16-bit products are
// truncated toward zero; float samples are scaled as they are.
using FrameGainRoutine = void (*)(BYTE* pFrames, const float* pGains, LONG nFrames);

// The routine for an output of nChannels (1 or 2) 16-bit or float samples.
FrameGainRoutine SelectFrameGainRoutine(bool bFloatOutput, int nChannels);

// One block of output frames as the gain stages see it.
struct COutputFrames {
    BYTE* pFrames;
    LONG nFrames;
    LONG nFrameBytes;
    FrameGainRoutine apply;

    // Frames first ... first + count - 1 times pGains[0 ... count - 1].
    void Apply(LONG first, const float* pGains, LONG count) const
    {
        apply(pFrames + static_cast<std::ptrdiff_t>(first) * nFrameBytes, pGains, count);
    }
    // Frames first ... first + count - 1 silenced.
    void Silence(LONG first, LONG count) const;
};

namespace detail {
// The baseline routines, which every processor runs; the selection prefers
// wider ones where the processor has them.
FrameGainRoutine BaselineFrameGainRoutine(bool bFloatOutput, int nChannels);
// The AVX2 routines (x86 only; callers ask the processor first).
FrameGainRoutine Avx2FrameGainRoutine(bool bFloatOutput, int nChannels);
}  // namespace detail

}  // namespace mevo

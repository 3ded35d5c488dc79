// The converter's per-configuration routines, taken from fixed tables by
// input sample format and channel pair: the block routines that write
// 16-bit or float output, and the byte copy. The tables exist once per
// instruction set (converter/instruction_set.h).
#pragma once

#include <mevoaudec/types.h>

#include "converter/pcm/sample_readers.h"

namespace mevo {

// What a block routine reads of its configuration, taken at call time.
struct SBlockMix {
    float gLL = 1.0f;  // left (or mono) output from left (or mono) input
    float gRR = 1.0f;  // right from right
    float gLR = 0.0f;  // left from right
    float gRL = 0.0f;  // right from left
    float fDCL = 0.0f;  // DC offset removed from the left input, full-scale units
    float fDCR = 0.0f;  // the same for the right input
    LONG nFrameBytes = 0;  // input nBlockAlign: what the byte copy moves per frame
};

// Converts nFrames input frames into nFrames output frames at pOut.
using BlockRoutine = void (*)(LONG nFrames, const BYTE* pIn, BYTE* pOut, const SBlockMix& mix);

// nInChannels and nOutChannels are 1 or 2. The 16-bit routines limit every
// sample; the float routines write full scale 1.0 and never limit.
BlockRoutine Block16RoutineFor(ESampleFormat format, int nInChannels, int nOutChannels);
BlockRoutine BlockFloatRoutineFor(ESampleFormat format, int nInChannels, int nOutChannels);

// The routine that copies the frames unchanged: for identical formats with a
// neutral mix.
BlockRoutine ByteCopyRoutine();

namespace detail {
// One instruction set's routines; rows in the order of ESampleFormat,
// columns 1->1, 1->2, 2->1, 2->2.
struct SBlockTable {
    BlockRoutine block16[kSampleFormatCount][4];
    BlockRoutine blockFloat[kSampleFormatCount][4];
    BlockRoutine byteCopy;
};
const SBlockTable& Avx2BlockTable();
}  // namespace detail

}  // namespace mevo

// The converter's per-configuration routines, taken from fixed tables by
// input sample format and channel pair: the block routines that write
// 16-bit or float output, and the byte copy.
#pragma once

#include "converter/audio_converter.h"
#include "converter/pcm/sample_readers.h"

namespace mevo {

// nInChannels and nOutChannels are 1 or 2. The 16-bit routines limit every
// sample; the float routines write full scale 1.0 and never limit.
CMevoAudioConverter::BlockRoutine Block16RoutineFor(ESampleFormat format, int nInChannels, int nOutChannels);
CMevoAudioConverter::BlockRoutine BlockFloatRoutineFor(ESampleFormat format, int nInChannels, int nOutChannels);

// The routine that copies the frames unchanged: for identical formats with a
// neutral mix.
CMevoAudioConverter::BlockRoutine ByteCopyRoutine();

}  // namespace mevo

// Whether a linear format's frames hold what its record says: the sample
// width the format has, and channels × whole bytes per sample in a frame.
// The parser checks the formats it reads and the writer those it writes.
#pragma once

#include <mevoaudec/wave_format.h>

#include <string>

namespace mevo::components {

// PCM, float, A-law and mu-law.
bool IsLinearTag(WORD tag);

// Empty when the frames of the linear format tag fit wfx; otherwise why not,
// e.g. "block align 3 does not fit 16-bit stereo".
std::string SampleLayoutProblem(WORD tag, const WAVEFORMATEX& wfx);

}  // namespace mevo::components

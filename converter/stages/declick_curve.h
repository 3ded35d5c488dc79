// The smooth ramp of a declick: the normalised running sum of a Kaiser
// window (beta 8.96), so it rises from nearly 0 to exactly 1.
#pragma once

#include <mevoaudec/types.h>

#include <vector>

namespace mevo {

// The rising curve of nLength frames (empty for a length below 1); the
// falling curve is the same read backwards.
std::vector<float> MakeDeclickCurve(LONG nLength);

}  // namespace mevo

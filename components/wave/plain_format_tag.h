// WAVE_FORMAT_EXTENSIBLE names its sample type by a subformat GUID; the
// standard ones are the plain format tag in the first field of the
// KSDATAFORMAT base {0000xxxx-0000-0010-8000-00aa00389b71}.
#pragma once

#include <mevoaudec/wave_format.h>

#include <cstddef>

namespace mevo::components {

// The plain tag of a format record of size bytes: its own tag, or for
// WAVE_FORMAT_EXTENSIBLE the tag its standard subformat names. 0 when an
// extensible record is too short or its subformat is not a standard one.
WORD PlainFormatTag(const BYTE* format, std::size_t size);

// Bytes of the WAVE_FORMAT_EXTENSIBLE record up to the end of its subformat.
inline constexpr std::size_t kExtensibleFormatSize = 40;

}  // namespace mevo::components

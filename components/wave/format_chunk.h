// The fmt chunk of a WAVE container, checked and turned into the format the
// parser reports: linear formats with a consistent frame layout and byte
// rate, extensible ones as the plain tag their subformat names.
#pragma once

#include <mevoaudec/types.h>

#include "components/wave/wave_layout.h"

#include <cstddef>
#include <cstdint>

namespace mevo::components {

// fmt chunks longer than this are not formats.
inline constexpr std::uint64_t kMaxFormatChunk = 0x10000;

class CContainerReader;

// HRESULT_FROM_WIN32(ERROR_INVALID_DATA) for a format no stream can have,
// with the reason kept by the reader.
HRESULT AcceptFormatChunk(CContainerReader& reader, const BYTE* body, std::size_t size, WaveLayout& layout);

}  // namespace mevo::components

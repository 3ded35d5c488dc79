// The millisecond clock of the data-rate limiter: monotonic, wrapping at
// 2^32 like timeGetTime, so the unsigned difference of two readings is the
// time between them even across the wrap (for spans under 49.7 days).
#pragma once

#include <mevoaudec/types.h>

#include <cstdint>

DWORD timeGetTime();

namespace mevo {
// Milliseconds of the monotonic clock, unwrapped.
std::uint64_t MonotonicMilliseconds();
// A reading of timeGetTime from unwrapped milliseconds.
constexpr DWORD WrapMilliseconds(std::uint64_t ms) { return static_cast<DWORD>(ms & 0xFFFFFFFFu); }
}  // namespace mevo

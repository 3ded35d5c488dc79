/*
 * Reads CLOCK_MONOTONIC in whole milliseconds, fractions dropped: 2 s and 5,999,999 ns give 2005;
 * timeGetTime keeps the low 32 bits.
 */
#include "platform/clock.h"

#include <ctime>

namespace mevo {

std::uint64_t MonotonicMilliseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

}  // namespace mevo

DWORD timeGetTime() { return mevo::WrapMilliseconds(mevo::MonotonicMilliseconds()); }

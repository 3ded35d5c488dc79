// Keeps one reader's average rate at or below a limit in kilobytes (1024
// bytes) per second by making the reading thread wait after a read that
// would take it above the limit.
#pragma once

#include "platform/sync.h"

#include <mevoaudec/types.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace mevo {

class CDataRateLimiter {
public:
    // A millisecond clock that wraps at 2^32, like timeGetTime.
    using Clock = std::function<DWORD()>;
    // Waits ms milliseconds or until stop (which may be null) is set; true
    // when stop was set.
    using Wait = std::function<bool(CEvent* stop, DWORD ms)>;

    CDataRateLimiter();
    CDataRateLimiter(Clock clock, Wait wait);
    CDataRateLimiter(const CDataRateLimiter&) = delete;
    CDataRateLimiter& operator=(const CDataRateLimiter&) = delete;

    // Starts a new measuring period with the limit; 0 or below is no limit.
    void ResetLimit(LONG limit);
    // Changes the limit and keeps the period; 0 or below is no limit.
    void SetLimit(LONG limit);
    // KB/s; 0 when there is no limit.
    LONG GetLimit() const;
    bool IsLimited() const;

    // Records a read of bytes just done and, when the period's rate is above
    // the limit once more than 64 KiB lie in it, waits until it is not. A set
    // stop event (manual-reset) ends the wait at once.
    void Throttle(LONG bytes, CEvent* stop);

    // The limit of the user's settings: LimitDataRate switches it on,
    // DataRateLimit gives it in KB/s; then ResetLimit with it.
    void ApplyRegistryLimit();
    // The limit those settings give: -1 when they give none.
    static LONG RegistryLimit();

    static constexpr const char* kRegistryKey = "SOFTWARE\\Veltrana\\Tormalin";

private:
    struct SEntry {
        DWORD time;   // ms of the clock
        LONG bytes;   // bytes of the read
    };
    static constexpr LONG kNoLimit = -1;

    const Clock m_clock;
    const Wait m_wait;
    mutable std::mutex m_mutex;
    std::vector<SEntry> m_history;  // reads of the current window, oldest first
    LONG m_limit = kNoLimit;        // KB/s, or kNoLimit
};

}  // namespace mevo

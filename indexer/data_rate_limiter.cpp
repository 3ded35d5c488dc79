/*
 * Measures the bytes of recent reads over a sliding window and holds the reading thread back until
 * their average falls to the limit. Throttle records a read and works out the wait under the
 * mutex, then sleeps without it, so the limit can be changed or queried meanwhile.
 * ApplyRegistryLimit feeds the user's settings into ResetLimit.
 */
#include "indexer/data_rate_limiter.h"

#include "platform/clock.h"
#include "platform/registry.h"

#include <variant>

namespace mevo {

namespace {

// Reads below this many bytes in a window never wait, whatever their rate.
constexpr std::int64_t kFreeBytes = 65536;
// A window entry older than this is dropped, one per read.
constexpr DWORD kWindowMs = 1000;
// After the first wait the clock is checked at this interval.
constexpr DWORD kRecheckMs = 50;

bool WaitOnStop(CEvent* stop, DWORD ms)
{
    if (stop) return stop->Wait(ms) == WAIT_OBJECT_0;
    Sleep(ms);
    return false;
}

}  // namespace

CDataRateLimiter::CDataRateLimiter() : CDataRateLimiter(timeGetTime, WaitOnStop) {}

CDataRateLimiter::CDataRateLimiter(Clock clock, Wait wait) : m_clock(std::move(clock)), m_wait(std::move(wait)) {}

void CDataRateLimiter::ResetLimit(LONG limit)
{
    const std::lock_guard lock(m_mutex);
    m_limit = limit > 0 ? limit : kNoLimit;
    m_history.clear();
    // A zero-byte entry marks the start of the period, so the first read has a span to be measured
    // over; with a single entry Throttle returns early.
    if (m_limit > 0) m_history.push_back({m_clock(), 0});
}

void CDataRateLimiter::SetLimit(LONG limit)
{
    const std::lock_guard lock(m_mutex);
    m_limit = limit > 0 ? limit : kNoLimit;
}

LONG CDataRateLimiter::GetLimit() const
{
    const std::lock_guard lock(m_mutex);
    return m_limit > 0 ? m_limit : 0;
}

bool CDataRateLimiter::IsLimited() const
{
    const std::lock_guard lock(m_mutex);
    return m_limit > 0;
}

void CDataRateLimiter::Throttle(LONG bytes, CEvent* stop)
{
    std::int64_t sum = 0;
    std::int64_t elapsed = 0;
    std::int64_t limitBytes = 0;
    {
        const std::lock_guard lock(m_mutex);
        if (m_limit < 1) return;
        const DWORD now = m_clock();
        m_history.push_back({now, bytes});
        if (DWORD(now - m_history.front().time) > kWindowMs) m_history.erase(m_history.begin());
        if (m_history.size() <= 1) return;
        // Widened before the multiplication, since a large limit times 1024 exceeds 32 bits.
        limitBytes = std::int64_t{m_limit} * 1024;
        for (const SEntry& entry : m_history) sum += entry.bytes;
        // Unsigned, so a window across the clock's wrap keeps its length.
        elapsed = DWORD(m_history.back().time - m_history.front().time);
    }
    // Entries within the same millisecond give no measurable rate, so one just above the limit is
    // assumed and the byte sum decides.
    const std::int64_t rate = elapsed > 0 ? sum * 1000 / elapsed : limitBytes + 1;
    if (rate <= limitBytes || sum <= kFreeBytes) return;
    // The time the bytes should take less the time they took: at 100 KB/s, 131072 bytes within 100
    // ms give 1280 - 100 = 1180 ms.
    const std::int64_t wait = sum * 1000 / limitBytes - elapsed;
    if (wait <= 0) return;

    const DWORD start = m_clock();
    if (m_wait(stop, static_cast<DWORD>(wait))) return;
    // A wait can end early by this clock, so short further waits make up the rest.
    while (DWORD(m_clock() - start) < wait) {
        if (m_wait(stop, kRecheckMs)) return;
    }
}

LONG CDataRateLimiter::RegistryLimit()
{
    using registry::Hive;
    DWORD switchedOn = 0;
    std::optional<DWORD> limit;
    const HRESULT hr = registry::Read([&](const registry::CTree& tree) {
        if (!tree.KeyExists(Hive::CurrentUser, kRegistryKey)) return S_OK;
        const auto typed = [&](const char* name) -> std::optional<DWORD> {
            const std::optional<registry::Value> value = tree.GetValue(Hive::CurrentUser, kRegistryKey, name);
            // A value of another type counts as absent.
            if (!value || !std::holds_alternative<DWORD>(*value)) return std::nullopt;
            return std::get<DWORD>(*value);
        };
        switchedOn = typed("LimitDataRate").value_or(0);
        limit = typed("DataRateLimit");
        return S_OK;
    });
    // A store that cannot be read sets no limit, as a missing key does.
    if (FAILED(hr) || switchedOn == 0 || !limit || *limit == 0) return kNoLimit;
    // Values from 2^31 up turn negative here and so mean no limit.
    const auto signedLimit = static_cast<LONG>(*limit);
    return signedLimit > 0 ? signedLimit : kNoLimit;
}

void CDataRateLimiter::ApplyRegistryLimit() { ResetLimit(RegistryLimit()); }

}  // namespace mevo

#include "indexer/data_rate_limiter.h"

#include "platform/registry.h"
#include "tests/platform/registry_directory.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace mevo {
namespace {

// A clock that moves only when the limiter waits: each wait advances it by
// what the case says (the whole wait unless told), and is recorded.
struct SFakeTime {
    DWORD now = 0;
    std::optional<DWORD> firstWaitAdvance;  // a first wait that ends early
    std::vector<DWORD> waits;
    bool stopSet = false;

    CDataRateLimiter Limiter()
    {
        return CDataRateLimiter([this] { return now; },
                                [this](CEvent*, DWORD ms) {
                                    now += waits.empty() && firstWaitAdvance ? *firstWaitAdvance : ms;
                                    waits.push_back(ms);
                                    return stopSet;
                                });
    }
};

struct SRead {
    DWORD at;    // ms of the clock when the read is recorded
    LONG bytes;
};

struct SThrottleCase {
    const char* name;
    LONG limit;      // KB/s
    DWORD resetAt;   // ms of the clock at ResetLimit
    std::vector<SRead> reads;
    std::vector<DWORD> waits;  // every wait the reads cause, in order
    std::optional<DWORD> firstWaitAdvance = std::nullopt;
};

class DataRateLimiterThrottle : public testing::TestWithParam<SThrottleCase> {};

TEST_P(DataRateLimiterThrottle, WaitsAsThePeriodsRateRequires)
{
    const SThrottleCase& c = GetParam();
    SFakeTime time;
    time.firstWaitAdvance = c.firstWaitAdvance;
    time.now = c.resetAt;
    CDataRateLimiter limiter = time.Limiter();
    limiter.ResetLimit(c.limit);
    for (const SRead& read : c.reads) {
        time.now = read.at;
        limiter.Throttle(read.bytes, nullptr);
    }
    EXPECT_EQ(time.waits, c.waits);
}

INSTANTIATE_TEST_SUITE_P(
    Figures, DataRateLimiterThrottle,
    testing::Values(
        // 262144 B in 10 ms against 1024000 B/s: 262144 * 1000 / 1024000 - 10.
        SThrottleCase{"QuarterMegabyteIn10ms", 1000, 0, {{10, 262144}}, {246}},
        // The same window across the clock's wrap is still 10 ms long.
        SThrottleCase{"WindowAcrossTheWrap", 1000, 0xFFFFFFFB, {{5, 262144}}, {246}},
        // Up to 64 KiB in the window never waits, however fast.
        SThrottleCase{"SixtyFourKiBNeverWait", 1, 0, {{0, 32768}, {0, 32768}}, {}},
        // Reads in the reset's millisecond count as too fast: 70000 * 1000 / 1024000.
        SThrottleCase{"SameMillisecond", 1000, 7, {{7, 70000}}, {68}},
        // At the limit's pace nothing waits: 100 KiB per 100 ms at 1000 KB/s.
        SThrottleCase{"AtThePace", 1000, 0, {{100, 102400}, {200, 102400}, {300, 102400}}, {}},
        // A first wait that ends early is made up in 50 ms steps.
        SThrottleCase{"ShortSleepMadeUp", 1000, 0, {{10, 262144}}, {246, 50}, 200},
        // The reset's entry leaves the window after a second, so the read at
        // 1500 ms is measured from the one at 1200 ms: 620000 B in 300 ms at
        // 512000 B/s waits 620000 * 1000 / 512000 - 300.
        SThrottleCase{"OldEntryLeavesTheWindow", 500, 0, {{1200, 600000}, {1500, 20000}}, {910}}),
    [](const testing::TestParamInfo<SThrottleCase>& c) { return std::string(c.param.name); });

TEST(DataRateLimiter, NoLimitRecordsNothingAndNeverWaits)
{
    for (const LONG limit : {0, -5}) {
        SFakeTime time;
        CDataRateLimiter limiter = time.Limiter();
        limiter.ResetLimit(100);
        limiter.SetLimit(limit);
        EXPECT_EQ(limiter.GetLimit(), 0);
        EXPECT_FALSE(limiter.IsLimited());
        limiter.ResetLimit(limit);
        EXPECT_FALSE(limiter.IsLimited());
        limiter.Throttle(1 << 20, nullptr);
        limiter.Throttle(1 << 20, nullptr);
        EXPECT_TRUE(time.waits.empty());
    }
}

TEST(DataRateLimiter, SetLimitKeepsThePeriod)
{
    SFakeTime time;
    CDataRateLimiter limiter = time.Limiter();
    limiter.ResetLimit(1);
    limiter.SetLimit(1000);
    EXPECT_EQ(limiter.GetLimit(), 1000);
    time.now = 10;
    limiter.Throttle(262144, nullptr);
    EXPECT_EQ(time.waits, std::vector<DWORD>{246});
}

TEST(DataRateLimiter, StopEndsTheWait)
{
    SFakeTime time;
    time.stopSet = true;
    time.firstWaitAdvance = 0;
    CDataRateLimiter limiter = time.Limiter();
    limiter.ResetLimit(1000);
    time.now = 10;
    limiter.Throttle(262144, nullptr);
    EXPECT_EQ(time.waits, std::vector<DWORD>{246});  // no 50 ms steps after the stop
}

TEST(DataRateLimiter, SetStopEventEndsTheRealWait)
{
    // At 1 KB/s a mebibyte would wait for 17 minutes.
    CDataRateLimiter limiter;
    limiter.ResetLimit(1);
    CEvent stop(EventReset::Manual, true);
    limiter.Throttle(1 << 20, &stop);
    SUCCEED();
}

struct SRegistryCase {
    const char* name;
    std::optional<registry::Value> limitDataRate;  // nothing: absent
    std::optional<registry::Value> dataRateLimit;
    LONG limit;  // GetLimit after ApplyRegistryLimit
};

class DataRateLimiterRegistry : public RegistryDirectory, public testing::WithParamInterface<SRegistryCase> {};

TEST_P(DataRateLimiterRegistry, SettingsGiveTheLimit)
{
    const SRegistryCase& c = GetParam();
    ASSERT_EQ(registry::Update([&](registry::CTree& tree) {
                  const auto hive = registry::Hive::CurrentUser;
                  tree.CreateKey(hive, "SOFTWARE\\Veltrana");
                  if (c.limitDataRate) tree.SetValue(hive, CDataRateLimiter::kRegistryKey, "LimitDataRate", *c.limitDataRate);
                  if (c.dataRateLimit) tree.SetValue(hive, CDataRateLimiter::kRegistryKey, "DataRateLimit", *c.dataRateLimit);
                  return S_OK;
              }),
              S_OK);
    CDataRateLimiter limiter;
    limiter.ResetLimit(77);
    limiter.ApplyRegistryLimit();
    EXPECT_EQ(limiter.GetLimit(), c.limit);
    EXPECT_EQ(limiter.IsLimited(), c.limit > 0);
}

INSTANTIATE_TEST_SUITE_P(
    Values, DataRateLimiterRegistry,
    testing::Values(SRegistryCase{"Absent", std::nullopt, std::nullopt, 0},
                    SRegistryCase{"OnLimitAbsent", DWORD{1}, std::nullopt, 0},
                    SRegistryCase{"OnZero", DWORD{1}, DWORD{0}, 0},
                    SRegistryCase{"On500", DWORD{1}, DWORD{500}, 500},
                    SRegistryCase{"Off500", DWORD{0}, DWORD{500}, 0},
                    SRegistryCase{"OnAllBits", DWORD{1}, DWORD{0xFFFFFFFF}, 0},
                    SRegistryCase{"SwitchAsString", std::string("1"), DWORD{500}, 0},
                    SRegistryCase{"LimitAsString", DWORD{1}, std::string("500"), 0},
                    SRegistryCase{"AnyNonZeroSwitch", DWORD{7}, DWORD{64}, 64}),
    [](const testing::TestParamInfo<SRegistryCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace mevo

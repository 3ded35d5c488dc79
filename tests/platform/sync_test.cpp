#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/uuid.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <string>
#include <string_view>

namespace {

using namespace mevo;

TEST(Events, AutoResetReleasesOneWaiterPerSet)
{
    CEvent event(EventReset::Auto);
    std::atomic<int> released{0};
    auto waiter = [&] {
        if (event.Wait(INFINITE) == WAIT_OBJECT_0) ++released;
    };
    std::thread a(waiter), b(waiter);
    event.Set();
    while (released < 1) std::this_thread::yield();
    Sleep(30);
    EXPECT_EQ(released, 1) << "one Set, one waiter";
    event.Set();
    a.join();
    b.join();
    EXPECT_EQ(released, 2);
    EXPECT_EQ(event.Wait(0), WAIT_TIMEOUT) << "the release reset the event";

    CEvent set(EventReset::Auto, true);
    EXPECT_EQ(set.Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(set.Wait(10), WAIT_TIMEOUT);
}

TEST(Events, ManualResetReleasesEveryWaiterUntilReset)
{
    CEvent event(EventReset::Manual);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) waiters.emplace_back([&] {
        if (event.Wait(INFINITE) == WAIT_OBJECT_0) ++released;
    });
    event.Set();
    for (std::thread& t : waiters) t.join();
    EXPECT_EQ(released, 3);
    EXPECT_EQ(event.Wait(0), WAIT_OBJECT_0) << "stays set";
    event.Reset();
    EXPECT_EQ(event.Wait(20), WAIT_TIMEOUT);
}

TEST(RecursiveLock, OwnerReentersOthersWait)
{
    CRecursiveLock lock;
    CRecursiveLock::CGuard outer(lock);
    {
        CRecursiveLock::CGuard inner(lock);
        bool otherGotIt = true;
        std::thread([&] { otherGotIt = lock.try_lock(); }).join();
        EXPECT_FALSE(otherGotIt);
    }
}

TEST(WorkerThread, ExitCodeStartAndRestart)
{
    CWorkerThread worker;
    CEvent release(EventReset::Manual);
    ASSERT_EQ(worker.Start([&] {
        release.Wait(INFINITE);
        return DWORD{17};
    }),
              S_OK);
    EXPECT_TRUE(worker.IsRunning());
    EXPECT_EQ(worker.ExitCode(), STILL_ACTIVE);
    EXPECT_EQ(worker.Start([] { return DWORD{0}; }), E_UNEXPECTED);
    release.Set();
    worker.Join();
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_EQ(worker.ExitCode(), 17u);

    ASSERT_EQ(worker.Start([]() -> DWORD { throw std::runtime_error("worker failed"); }), S_OK);
    worker.Join();
    EXPECT_EQ(worker.ExitCode(), static_cast<DWORD>(E_FAIL));
}

TEST(WorkerThread, PausesAtItsPausePointsAndResumes)
{
    CWorkerThread worker;
    std::atomic<int> steps{0};
    std::atomic<bool> stop{false};
    ASSERT_EQ(worker.Start([&] {
        while (!stop) {
            worker.PausePoint();
            ++steps;
            Sleep(1);
        }
        return DWORD{0};
    }),
              S_OK);
    while (steps < 3) Sleep(1);

    worker.Pause();
    worker.Pause();  // does not nest
    EXPECT_TRUE(worker.IsPaused());
    Sleep(30);  // the step in progress ends at the next pause point
    const int atPause = steps;
    Sleep(50);
    EXPECT_EQ(steps, atPause);

    worker.Resume();
    EXPECT_FALSE(worker.IsPaused());
    while (steps < atPause + 3) Sleep(1);

    worker.Pause();
    stop = true;
    // The destructor resumes and joins a paused thread.
}

TEST(WorkerThread, BelowNormalPriorityIsAHint)
{
    const int normal = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    CWorkerThread worker;
    std::atomic<int> seen{-100};
    ASSERT_EQ(worker.Start(
                  [&] {
                      seen = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
                      return DWORD{0};
                  },
                  ThreadPriority::BelowNormal),
              S_OK);
    worker.Join();
    EXPECT_EQ(seen, std::min(normal + 5, 19));
}

TEST(Clock, MillisecondsWrapAt32Bits)
{
    const DWORD before = timeGetTime();
    Sleep(20);
    const DWORD elapsed = timeGetTime() - before;
    EXPECT_GE(elapsed, 20u);
    EXPECT_LT(elapsed, 10000u);
    EXPECT_LE(static_cast<DWORD>(MonotonicMilliseconds()) - timeGetTime(), 1u);

    // Readings on both sides of the wrap still differ by the time between them.
    const DWORD lateReading = 0xFFFFFFF0u;
    const DWORD wrappedReading = lateReading + 0x30u;
    EXPECT_EQ(wrappedReading, 0x20u);
    EXPECT_EQ(wrappedReading - lateReading, 0x30u);
}

// xxxxxxxx-xxxx-4xxx-Yxxx-xxxxxxxxxxxx in lower-case hex, Y one of 8, 9, a, b.
bool IsRandomUuidText(const std::string& text)
{
    const std::string_view form = "hhhhhhhh-hhhh-4hhh-vhhh-hhhhhhhhhhhh";
    if (text.size() != form.size()) return false;
    for (std::size_t i = 0; i < form.size(); ++i) {
        const char c = text[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        const bool ok = form[i] == 'h' ? hex : form[i] == 'v' ? std::string_view("89ab").find(c) != std::string_view::npos
                                                              : c == form[i];
        if (!ok) return false;
    }
    return true;
}

TEST(Uuids, RandomVersionFourInLowerCaseText)
{
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        UUID uuid{};
        ASSERT_EQ(UuidCreate(&uuid), RPC_S_OK);
        const std::string text = UuidToString(uuid);
        EXPECT_TRUE(IsRandomUuidText(text)) << text;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 8u);
    EXPECT_EQ(UuidCreate(nullptr), RPC_S_INVALID_ARG);
}

}  // namespace

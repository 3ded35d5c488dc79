/*
 * Exercises the threading, clock and UUID helpers. The thread tests order their steps with events,
 * atomic counters and the worker's own state, polling until a condition holds; fixed sleeps serve
 * just where something must be shown not to happen, or time must pass. The clock tests check
 * differences across the 32-bit wrap, and the UUID test checks the text form and that repeated
 * calls differ.
 */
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
#include <vector>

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
    // It does not matter whether either thread is waiting yet: the event stays set until one wait
    // takes it.
    event.Set();
    while (released < 1) std::this_thread::yield();
    // Gives a second thread, wrongly released by the same Set, time to show up in the count.
    Sleep(30);
    EXPECT_EQ(released, 1) << "one Set, one waiter";
    event.Set();
    a.join();
    b.join();
    EXPECT_EQ(released, 2);
    EXPECT_EQ(event.Wait(0), WAIT_TIMEOUT) << "the release reset the event";

    CEvent set(EventReset::Auto, true);
    // The event is created set, and this first wait uses that up, so the next one times out.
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
    // A thread that reaches its wait after this call still passes, because a manual event stays
    // set.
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
        // The attempt needs another thread, since the owner would simply enter again. The flag
        // starts as true so that an attempt that never ran would fail the test.
        std::thread([&] { otherGotIt = lock.try_lock(); }).join();
        EXPECT_FALSE(otherGotIt);
    }
}

TEST(WorkerThread, ExitCodeStartAndRestart)
{
    CWorkerThread worker;
    CEvent release(EventReset::Manual);
    // The body blocks on the event, which keeps the worker running for as long as the checks below
    // need.
    ASSERT_EQ(worker.Start([&] {
        release.Wait(INFINITE);
        return DWORD{17};
    }),
              S_OK);
    EXPECT_TRUE(worker.IsRunning());
    EXPECT_EQ(worker.ExitCode(), STILL_ACTIVE);
    // A worker still running refuses a second body, and the exit code 17 further down shows that
    // the first was not replaced.
    EXPECT_EQ(worker.Start([] { return DWORD{0}; }), E_UNEXPECTED);
    release.Set();
    worker.Join();
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_EQ(worker.ExitCode(), 17u);

    // The same object starts again after Join. An exception in the body ends the thread with
    // E_FAIL as its exit code rather than ending the process.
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
            std::this_thread::yield();
        }
        return DWORD{0};
    }),
              S_OK);
    while (steps < 3) std::this_thread::yield();

    worker.Pause();
    worker.Pause();  // does not nest
    EXPECT_TRUE(worker.IsPaused());
    // The step in progress ends at the next pause point, and there it stays.
    while (!worker.IsHeld()) std::this_thread::yield();
    // Read once the worker is held, when no step is in progress; right after Pause the counter
    // could still move by one.
    const int atPause = steps;
    std::this_thread::yield();
    EXPECT_TRUE(worker.IsHeld());
    EXPECT_EQ(steps, atPause);

    worker.Resume();
    // The pause was requested twice, so a single Resume being enough shows that requests are not
    // counted.
    EXPECT_FALSE(worker.IsPaused());
    while (steps < atPause + 3) std::this_thread::yield();
    EXPECT_FALSE(worker.IsHeld());

    worker.Pause();
    while (!worker.IsHeld()) std::this_thread::yield();
    stop = true;
    // The destructor resumes and joins a paused thread.
}

// An object that owns its worker, as a COM object does whose last reference
// its own worker may drop.
struct SOwnerOfAWorker {
    CWorkerThread worker;
    std::vector<int> members = std::vector<int>(1000);
    CEvent* destroyed = nullptr;
    // The destructor body runs before the members are destroyed, so the event is set while the
    // worker member still exists.
    ~SOwnerOfAWorker() { destroyed->Set(); }
};

TEST(WorkerThread, BodyMayDestroyItsOwner)
{
    CEvent destroyed(EventReset::Manual);
    auto* owner = new SOwnerOfAWorker;
    owner->destroyed = &destroyed;
    // The pointer is captured by copy, and after the delete the body touches nothing of the owner.
    ASSERT_EQ(owner->worker.Start([owner] {
        owner->worker.PausePoint();
        delete owner;  // its CWorkerThread goes on the thread it runs
        return DWORD{0};
    }),
              S_OK);
    EXPECT_EQ(destroyed.Wait(INFINITE), WAIT_OBJECT_0);
    // The thread ends by itself; the sanitizer builds see any write to the
    // freed owner.
}

TEST(WorkerThread, BelowNormalPriorityIsAHint)
{
    const int normal = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    CWorkerThread worker;
    // Nice values run from -20 to 19, so -100 can only mean that the body never stored one.
    std::atomic<int> seen{-100};
    ASSERT_EQ(worker.Start(
                  [&] {
                      // Linux keeps a nice value for each thread, hence the thread id here and not
                      // the process id.
                      seen = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
                      return DWORD{0};
                  },
                  ThreadPriority::BelowNormal),
              S_OK);
    worker.Join();
    // A normal value of 0 becomes 5, while 16 stops at the limit of 19.
    EXPECT_EQ(seen, std::min(normal + 5, 19));
}

TEST(Clock, MillisecondsWrapAt32Bits)
{
    const DWORD before = timeGetTime();
    Sleep(20);
    const DWORD elapsed = timeGetTime() - before;
    EXPECT_GE(elapsed, 20u);
    EXPECT_LT(elapsed, 10000u);
    EXPECT_LE(timeGetTime() - WrapMilliseconds(MonotonicMilliseconds()), 1u);

    // Readings on both sides of the wrap still differ by the time between them.
    const std::pair<std::uint64_t, std::uint64_t> spans[] = {
        {0xFFFFFFF0u, 0x100000020u}, {0x1FFFFFFFFu, 0x200000000u}, {0x2FFFFFF00u, 0x300000100u}, {5, 70},
    };
    // In the first pair the later reading wraps to 0x20, and 0x20 minus 0xFFFFFFF0 in unsigned
    // 32-bit arithmetic is 0x30, the true 48 milliseconds.
    for (auto [earlier, later] : spans)
        EXPECT_EQ(WrapMilliseconds(later) - WrapMilliseconds(earlier), later - earlier) << earlier;
    EXPECT_EQ(WrapMilliseconds(0x100000020u), 0x20u);
}

// xxxxxxxx-xxxx-4xxx-Yxxx-xxxxxxxxxxxx in lower-case hex, Y one of 8, 9, a, b.
bool IsRandomUuidText(const std::string& text)
{
    // In this pattern h stands for a hex digit and v for the variant digit; the dashes and the 4
    // must match exactly. Upper-case digits are refused.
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
    // A set drops duplicates, so eight entries mean that all eight texts differ.
    EXPECT_EQ(seen.size(), 8u);
    EXPECT_EQ(UuidCreate(nullptr), RPC_S_INVALID_ARG);
}

}  // namespace

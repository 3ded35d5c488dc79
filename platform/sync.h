// Threads and synchronisation: the object lock, events, Sleep and a worker
// thread that pauses cooperatively.
#pragma once

#include <mevoaudec/types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD STILL_ACTIVE = 259;  // the exit code of a thread that has not ended

void Sleep(DWORD dwMilliseconds);

namespace mevo {

// A recursive mutex: the owning thread may lock it again, and must unlock it
// as often. Also Lockable, for std::scoped_lock and std::unique_lock.
class CRecursiveLock {
public:
    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }
    void lock() { Lock(); }
    void unlock() { Unlock(); }
    bool try_lock() { return m_mutex.try_lock(); }

    // Holds the lock for a scope.
    class CGuard {
    public:
        explicit CGuard(CRecursiveLock& lock) : m_lock(lock) { m_lock.Lock(); }
        ~CGuard() { m_lock.Unlock(); }
        CGuard(const CGuard&) = delete;
        CGuard& operator=(const CGuard&) = delete;

    private:
        CRecursiveLock& m_lock;
    };

private:
    std::recursive_mutex m_mutex;
};

enum class EventReset { Manual, Auto };

// A manual-reset event stays set until Reset and releases every waiter; an
// auto-reset event releases one waiter and is reset by that release.
class CEvent {
public:
    explicit CEvent(EventReset reset, bool initiallySet = false) : m_manual(reset == EventReset::Manual), m_set(initiallySet) {}
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    void Set();
    void Reset();
    // WAIT_OBJECT_0 once the event is set, WAIT_TIMEOUT after ms milliseconds;
    // INFINITE waits without a limit.
    DWORD Wait(DWORD ms);

private:
    const bool m_manual;
    bool m_set;
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

enum class ThreadPriority { Normal, BelowNormal };

// Best effort: the calling thread's scheduling priority relative to the
// process (below normal is five nice steps lower). Failure changes nothing.
void SetCurrentThreadPriority(ThreadPriority priority);

// One thread running a callable. Pausing is cooperative: Pause takes effect
// when the thread next calls PausePoint, which it calls only where it holds
// no lock, so a paused thread never blocks another. Pausing does not nest.
//
// The thread touches nothing of this object once its body has returned, so a
// body may destroy the object that owns it (the last release of a COM object
// that runs on its own worker).
class CWorkerThread {
public:
    CWorkerThread();
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;
    // Resumes and joins a thread still running: its body must end on its own.
    // Destroyed on its own thread, the thread is let go to end by itself.
    ~CWorkerThread();

    // Starts body on a new thread with the priority hint; E_UNEXPECTED while
    // a thread runs, E_OUTOFMEMORY when no thread can be created. A thread
    // that has ended is joined first. The exit code is body's result, or
    // E_FAIL's bits if body throws.
    HRESULT Start(std::function<DWORD()> body, ThreadPriority priority = ThreadPriority::Normal);
    // Waits for the thread to end; nothing when none was started or when
    // called on the thread itself.
    void Join();
    bool IsRunning() const { return m_state->running; }
    // STILL_ACTIVE while the thread runs.
    DWORD ExitCode() const { return m_state->exitCode; }

    void Pause();
    void Resume();
    bool IsPaused() const;
    // Whether the thread is held at a pause point now: the pause has taken
    // effect.
    bool IsHeld() const;
    // Called by the thread itself: waits here while paused.
    void PausePoint();

private:
    // What the thread still writes after its body: shared with it, so it
    // outlives this object when the body destroyed it.
    struct SState {
        std::atomic<bool> running{false};
        std::atomic<DWORD> exitCode{0};
        // Set once the thread's handle is stored: until then the body must
        // not run, as it may destroy the object that stores it.
        std::atomic<bool> launched{false};
    };

    std::shared_ptr<SState> m_state;
    std::thread m_thread;
    mutable std::mutex m_pauseMutex;
    std::condition_variable m_resumed;
    bool m_paused = false;
    bool m_held = false;
};

}  // namespace mevo

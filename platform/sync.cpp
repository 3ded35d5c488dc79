#include "platform/sync.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <system_error>

// Sleep(0) gives up the rest of the time slice, as on the platform.
void Sleep(DWORD dwMilliseconds)
{
    if (dwMilliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

namespace mevo {

void CEvent::Set()
{
    // Notified under the mutex: a waiter that sees the event set may destroy
    // it at once, and a notification after the unlock would touch freed memory.
    std::lock_guard lock(m_mutex);
    m_set = true;
    if (m_manual)
        m_changed.notify_all();
    else
        m_changed.notify_one();
}

void CEvent::Reset()
{
    std::lock_guard lock(m_mutex);
    m_set = false;
}

DWORD CEvent::Wait(DWORD ms)
{
    std::unique_lock lock(m_mutex);
    auto isSet = [this] { return m_set; };
    if (ms == INFINITE)
        m_changed.wait(lock, isSet);
    else if (!m_changed.wait_for(lock, std::chrono::milliseconds(ms), isSet))
        return WAIT_TIMEOUT;
    if (!m_manual) m_set = false;
    return WAIT_OBJECT_0;
}

void SetCurrentThreadPriority(ThreadPriority priority)
{
    // On Linux the nice value belongs to each thread; the main thread's
    // (whose id is the process id) stands for the process's normal priority.
    errno = 0;
    int normal = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
    if (normal == -1 && errno != 0) return;
    int nice = priority == ThreadPriority::BelowNormal ? std::min(normal + 5, 19) : normal;
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice);  // refused without privilege: stays as it is
}

CWorkerThread::CWorkerThread() : m_state(std::make_shared<SState>()) {}

CWorkerThread::~CWorkerThread()
{
    Resume();
    if (m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        Join();
}

HRESULT CWorkerThread::Start(std::function<DWORD()> body, ThreadPriority priority)
{
    if (m_state->running) return E_UNEXPECTED;
    Join();
    const auto state = m_state;
    state->exitCode = STILL_ACTIVE;
    state->running = true;
    state->launched = false;
    try {
        // The thread holds the state, never this object, past its body.
        m_thread = std::thread([state, body = std::move(body), priority] {
            state->launched.wait(false);
            SetCurrentThreadPriority(priority);
            DWORD code;
            try {
                code = body();
            } catch (...) {
                code = static_cast<DWORD>(E_FAIL);
            }
            state->exitCode = code;
            state->running = false;
        });
    } catch (const std::system_error&) {
        state->running = false;
        state->exitCode = 0;
        return E_OUTOFMEMORY;
    }
    // From here on the body may destroy this object: only the local state.
    state->launched = true;
    state->launched.notify_one();
    return S_OK;
}

void CWorkerThread::Join()
{
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

void CWorkerThread::Pause()
{
    std::lock_guard lock(m_pauseMutex);
    m_paused = true;
}

void CWorkerThread::Resume()
{
    // Under the mutex, as CEvent::Set: the resumed body may destroy this object.
    std::lock_guard lock(m_pauseMutex);
    m_paused = false;
    m_resumed.notify_all();
}

bool CWorkerThread::IsPaused() const
{
    std::lock_guard lock(m_pauseMutex);
    return m_paused;
}

bool CWorkerThread::IsHeld() const
{
    std::lock_guard lock(m_pauseMutex);
    return m_held;
}

void CWorkerThread::PausePoint()
{
    std::unique_lock lock(m_pauseMutex);
    m_held = m_paused;
    m_resumed.wait(lock, [this] { return !m_paused; });
    m_held = false;
}

}  // namespace mevo

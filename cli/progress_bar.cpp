/*
 * Paints a bar on standard error from a thread that wakes every 100 ms and reads a counter the
 * workers raise without taking the mutex. The destructor sets the stop flag, wakes the thread and
 * joins it, so the bar is erased before the destructor returns.
 */
#include "progress_bar.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace mevo::cli {
namespace {
constexpr int kWidth = 30;  // characters of the bar itself
}

CProgressBar::CProgressBar(std::string label, std::uint64_t total, double audioSeconds)
    : m_label(std::move(label)), m_total(total)
{
    // A zero total stops here too, since Draw divides by it.
    if (total == 0 || audioSeconds < kMinSeconds || !isatty(STDERR_FILENO)) return;
    m_painter = std::thread([this] {
        std::unique_lock lock(m_lock);
        while (!m_stop.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_stopping; })) Draw(false);
        Draw(true);
    });
}

CProgressBar::~CProgressBar()
{
    if (!m_painter.joinable()) return;
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_stop.notify_all();
    m_painter.join();
}

void CProgressBar::Draw(bool final)
{
    if (final) {
        std::fprintf(stderr, "\r\033[K");  // the bar gives way to the results
        return;
    }
    std::uint64_t done = std::min(m_done.load(std::memory_order_relaxed), m_total);
    // Multiplied before dividing: 50 of 200 gives 1500 / 200 = 7 marks.
    int filled = int(done * kWidth / m_total);
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '-';
    bar[kWidth] = '\0';
    std::fprintf(stderr, "\r%s [%s] %3d%%", m_label.c_str(), bar, int(done * 100 / m_total));
    std::fflush(stderr);
}

}  // namespace mevo::cli

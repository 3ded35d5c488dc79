// A progress bar on standard error, drawn by a thread of its own ten times a
// second, only when standard error is a terminal and the work is long
// enough to be worth watching. Advance may be called from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace mevo::cli {

class CProgressBar {
public:
    // Audio shorter than this finishes before a bar would say anything.
    static constexpr double kMinSeconds = 5.0;

    // total: units of work (bytes); audioSeconds decides whether it shows.
    CProgressBar(std::string label, std::uint64_t total, double audioSeconds);
    ~CProgressBar();
    CProgressBar(const CProgressBar&) = delete;
    CProgressBar& operator=(const CProgressBar&) = delete;

    void Advance(std::uint64_t done) { m_done.fetch_add(done, std::memory_order_relaxed); }

private:
    void Draw(bool final);

    std::string m_label;
    std::uint64_t m_total;
    std::atomic<std::uint64_t> m_done{0};
    std::mutex m_lock;
    std::condition_variable m_stop;
    bool m_stopping = false;
    std::thread m_painter;
};

}  // namespace mevo::cli

// Reads of a read-ahead source that a test can count, fail or hold: a held
// read waits until the test lets it go.
#pragma once

#include "indexer/read_ahead_file.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace mevo::test {

// CI machines are slow (two cores, sanitizers): a condition not met this
// long is taken as never met.
inline constexpr std::chrono::seconds kPatience{60};

class CReadGate {
public:
    struct SRead {
        std::uint64_t position;
        std::size_t count;
        bool operator==(const SRead&) const = default;
    };
    static constexpr std::uint64_t kNowhere = UINT64_MAX;

    // Called by a source as a read begins: records it, waits while it is
    // held, and says whether it may go on (false: it fails).
    bool Enter(std::uint64_t position, std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_reads.push_back({position, count});
        const bool held = position >= m_holdFrom;
        if (held) ++m_held;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return position < m_holdFrom; });
        if (held) --m_held;
        return position < m_failFrom;
    }

    // Reads from position on wait (kNowhere: none does); Release lets every
    // read go.
    void HoldFrom(std::uint64_t position) { Change([&] { m_holdFrom = position; }); }
    void Release() { HoldFrom(kNowhere); }
    // Reads from position on fail (0: all; kNowhere: none).
    void FailFrom(std::uint64_t position) { Change([&] { m_failFrom = position; }); }

    // Waits until a read is held; false when none is within the patience.
    bool WaitForHeldRead()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kPatience, [this] { return m_held > 0; });
    }
    // Waits until count reads have begun; false when they do not within the
    // patience.
    bool WaitForReads(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kPatience, [&] { return m_reads.size() >= count; });
    }
    std::vector<SRead> Reads() const
    {
        const std::lock_guard lock(m_mutex);
        return m_reads;
    }

private:
    template <class F>
    void Change(F change)
    {
        const std::lock_guard lock(m_mutex);
        change();
        m_changed.notify_all();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<SRead> m_reads;
    std::uint64_t m_holdFrom = kNowhere;
    std::uint64_t m_failFrom = kNowhere;
    int m_held = 0;  // reads held now
};

// The plain file at a path with its reads going through a gate.
class CGatedFileSource final : public IReadAheadSource {
public:
    CGatedFileSource(std::unique_ptr<IReadAheadSource> file, std::shared_ptr<CReadGate> gate)
        : m_file(std::move(file)), m_gate(std::move(gate))
    {
    }
    bool Read(std::uint64_t position, BYTE* destination, std::size_t count) override
    {
        return m_gate->Enter(position, count) && m_file->Read(position, destination, count);
    }
    std::uint64_t Size() const override { return m_file->Size(); }
    bool Information(FileInformation& info) const override { return m_file->Information(info); }

private:
    const std::unique_ptr<IReadAheadSource> m_file;
    const std::shared_ptr<CReadGate> m_gate;
};

// Every reader the process opens from now on reads through gate, until the
// returned guard goes.
class CGatedOpener {
public:
    explicit CGatedOpener(std::shared_ptr<CReadGate> gate)
    {
        SetReadAheadSourceOpener([gate](const std::string& path, DWORD& error) -> std::unique_ptr<IReadAheadSource> {
            std::unique_ptr<IReadAheadSource> file = OpenReadAheadFileSource(path, error);
            if (!file) return nullptr;
            return std::make_unique<CGatedFileSource>(std::move(file), gate);
        });
    }
    ~CGatedOpener() { SetReadAheadSourceOpener({}); }
    CGatedOpener(const CGatedOpener&) = delete;
    CGatedOpener& operator=(const CGatedOpener&) = delete;
};

}  // namespace mevo::test

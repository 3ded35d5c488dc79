// The indexer called from several host threads during a pass, its reader
// held at a block through the reader's test seam.
#include "indexer/frame_index_file.h"

#include "tests/indexer/indexer_host.h"
#include "tests/indexer/read_gate.h"
#include "tests/mpeg/mpeg_test_files.h"

#include <mevoaudec/activation.h>
#include <mevoaudec/bstr.h>

#include "platform/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <thread>
#include <vector>

namespace mevo {
namespace {

constexpr std::uint64_t kBlock = 4 << 20;
// A little under 10 MiB of frames: blocks at 0, 4 and 8 MiB, the reader's
// progress 40, 80 and 100 after them.
constexpr std::size_t kFrames = (10 << 20) / test::kFrameLength128k;

// Every name in dir.
std::vector<std::string> Names(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    return names;
}

// Runs body on each of count threads, let go together, and joins them.
void OnThreads(int count, const std::function<void(int)>& body)
{
    std::latch ready(count);
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&, i] {
            ready.arrive_and_wait();
            body(i);
        });
    for (std::thread& thread : threads) thread.join();
}

// Calls poll on a few threads until stopped; what they saw is checked as
// they go.
class CPollers {
public:
    explicit CPollers(std::function<void()> poll)
    {
        for (int i = 0; i < 3; ++i)
            m_threads.emplace_back([this, poll] {
                while (!m_stop) poll();
            });
    }
    ~CPollers() { Stop(); }
    void Stop()
    {
        m_stop = true;
        for (std::thread& thread : m_threads)
            if (thread.joinable()) thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// Progress as hosts see it: at most 99 while busy, and 100 only from a pass
// that completed.
void CheckProgress(IMevoAudioIndexer* indexer)
{
    LONG percent = -1;
    const HRESULT hr = indexer->GetProgress(&percent);
    if (hr == S_OK) {
        EXPECT_LE(percent, 99);
    } else {
        EXPECT_EQ(hr, S_FALSE);
        EXPECT_LE(percent, 100);
    }
}

// A pass over the 10 MiB source; the gate can hold the object's reader.
class MevoAudioIndexerThreads : public test::CIndexerHost {
protected:
    void SetUp() override
    {
        test::CIndexerHost::SetUp();
        std::filesystem::create_directory(m_dir.Path() / "index");
        m_source = m_dir.Write("long.mp3", test::Frames(kFrames)).string();
        m_index = m_dir.File("index/long.mvm");
        ASSERT_EQ(SetFile(m_source), S_OK);
        ASSERT_EQ(SetIndexFile(m_index), S_OK);
    }
    void TearDown() override
    {
        // A read left held would keep the reader's worker, and the object, for ever.
        m_gate->Release();
        m_indexer.Reset();
        test::CIndexerHost::TearDown();
    }

    // Starts the pass and waits until the reader is held at the read of the
    // block at holdFrom.
    void StartHeldAt(std::uint64_t holdFrom)
    {
        m_gate->HoldFrom(holdFrom);
        ASSERT_EQ(m_indexer->StartIndexing(), S_OK);
        ASSERT_TRUE(m_gate->WaitForHeldRead());
    }
    // Nothing at or beside the index path.
    void ExpectNoIndex() { EXPECT_EQ(Names(m_dir.Path() / "index"), std::vector<std::string>()); }
    void ExpectIndexAt(const std::string& path)
    {
        CFrameIndexFile read;
        ASSERT_EQ(read.Read(path, m_source), S_OK) << path;
        EXPECT_EQ(read.Positions().size(), kFrames);
    }

    std::shared_ptr<test::CReadGate> m_gate = std::make_shared<test::CReadGate>();
    test::CGatedOpener m_opener{m_gate};
    std::string m_source;
    std::string m_index;
};

TEST_F(MevoAudioIndexerThreads, ProgressIsAtMost99UntilThePassCompletes)
{
    CPollers pollers([this] { CheckProgress(m_indexer.Get()); });
    StartHeldAt(2 * kBlock);
    // Paused, the scan cannot end; the last block in takes the reader to 100.
    ASSERT_EQ(m_indexer->PauseIndexing(TRUE), S_OK);
    m_gate->Release();
    LONG percent = 0;
    const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
    while (m_indexer->GetProgress(&percent) == S_OK && percent < 99 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(m_indexer->GetProgress(&percent), S_OK);
    EXPECT_EQ(percent, 99);
    ASSERT_EQ(m_indexer->PauseIndexing(FALSE), S_OK);
    EXPECT_EQ(WaitForPass(), 100);
    pollers.Stop();
    EXPECT_EQ(PassResult(), S_OK);
    ExpectIndexAt(m_index);
}

TEST_F(MevoAudioIndexerThreads, PausedTwiceOneResumeEndsThePause)
{
    StartHeldAt(kBlock);
    OnThreads(2, [this](int) { EXPECT_EQ(m_indexer->PauseIndexing(TRUE), S_OK); });
    // The block in the read arrives; the read after it waits for the resume.
    m_gate->HoldFrom(2 * kBlock);
    EXPECT_EQ(m_gate->Reads().size(), 2u);
    EXPECT_EQ(m_indexer->PauseIndexing(FALSE), S_OK);
    ASSERT_TRUE(m_gate->WaitForReads(3));
    EXPECT_EQ(m_gate->Reads().back(), (test::CReadGate::SRead{2 * kBlock, kFrames * test::kFrameLength128k - 2 * kBlock}));
    m_gate->Release();
    EXPECT_EQ(WaitForPass(), 100);
    EXPECT_EQ(PassResult(), S_OK);
}

// Each way a host stops a pass whose reader is held in a read, paused or
// not, from other threads: the pass ends at once, though the read goes on,
// and leaves no index.
TEST_F(MevoAudioIndexerThreads, StoppedWhileTheReaderIsHeld)
{
    enum class Stop { Cancel, TwoCancels, CloseFile, Release };
    struct {
        const char* name;
        Stop stop;
        bool paused;
    } const cases[] = {
        {"Cancel", Stop::Cancel, false},          {"CancelPaused", Stop::Cancel, true},
        {"TwoCancels", Stop::TwoCancels, false},  {"TwoCancelsPaused", Stop::TwoCancels, true},
        {"CloseFile", Stop::CloseFile, false},    {"CloseFilePaused", Stop::CloseFile, true},
        {"Release", Stop::Release, false},        {"ReleasePaused", Stop::Release, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_gate->Release();
        ASSERT_EQ(CoCreateInstance(CLSID_MevoAudioIndexer, nullptr, CLSCTX_ALL, &m_indexer), S_OK);
        ASSERT_EQ(SetFile(m_source), S_OK);
        ASSERT_EQ(SetIndexFile(m_index), S_OK);
        // An index of an earlier pass stands at the path: stopping removes it.
        std::filesystem::copy_file(m_source, m_index, std::filesystem::copy_options::overwrite_existing);
        StartHeldAt(kBlock);
        if (c.paused) {
            ASSERT_EQ(m_indexer->PauseIndexing(TRUE), S_OK);
        }
        CPollers pollers([this] { CheckProgress(m_indexer.Get()); });
        switch (c.stop) {
        case Stop::Cancel:
            OnThreads(1, [this](int) { EXPECT_EQ(m_indexer->CancelIndexing(), S_OK); });
            break;
        case Stop::TwoCancels:
            OnThreads(2, [this](int) { EXPECT_EQ(m_indexer->CancelIndexing(), S_OK); });
            break;
        case Stop::CloseFile:
            OnThreads(1, [this](int) { EXPECT_EQ(m_indexer->CloseFile(), S_OK); });
            break;
        case Stop::Release: {
            // Threads that each hold a reference poll and let go; the last
            // release, on whichever thread, stops the pass. The reader's
            // worker is still in the held read, which the object's end waits
            // for: it is let go once the stopped pass has removed the index.
            pollers.Stop();
            std::vector<ComPtr<IMevoAudioIndexer>> references(3, m_indexer);
            m_indexer.Reset();
            std::thread letGo([this] {
                const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
                while (std::filesystem::exists(m_index) && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                m_gate->Release();
            });
            OnThreads(3, [&references](int i) {
                CheckProgress(references[static_cast<std::size_t>(i)].Get());
                references[static_cast<std::size_t>(i)].Reset();
            });
            letGo.join();
            ExpectNoIndex();
            continue;
        }
        }
        pollers.Stop();
        EXPECT_EQ(m_indexer->GetProgress(nullptr), S_FALSE);
        EXPECT_EQ(PassResult(), E_ABORT);
        CBstr details;
        EXPECT_EQ(m_indexer->GetFileDetails(&details), E_FAIL);
        ExpectNoIndex();
        // The pause ended with the pass: the next one runs to its end.
        m_gate->Release();
        EXPECT_EQ(SetFile(m_source), S_FALSE);
        ASSERT_EQ(SetIndexFile(m_index), S_OK);
        ASSERT_EQ(m_indexer->StartIndexing(), S_OK);
        EXPECT_EQ(WaitForPass(), 100);
        ExpectIndexAt(m_index);
        std::filesystem::remove(m_index);
    }
}

// A pause asked for while a cancel waits for the worker must not hold the
// worker again.
TEST_F(MevoAudioIndexerThreads, PausesDuringACancel)
{
    for (int pass = 0; pass < 50; ++pass) {
        ASSERT_EQ(m_indexer->StartIndexing(), S_OK);
        std::thread pauser([this] {
            while (m_indexer->PauseIndexing(TRUE) == S_OK) {
            }
        });
        EXPECT_EQ(m_indexer->CancelIndexing(), S_OK);
        pauser.join();
        EXPECT_EQ(m_indexer->GetProgress(nullptr), S_FALSE);
    }
}

TEST_F(MevoAudioIndexerThreads, IndexPathChangedDuringThePass)
{
    const std::string other = m_dir.File("index/other.mvm");
    struct {
        const char* name;
        const char* path;  // null: no index path
        HRESULT result;
    } const cases[] = {
        {"Other", other.c_str(), S_OK},
        {"None", nullptr, S_FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(SetIndexFile(m_index), S_OK);
        StartHeldAt(0);
        OnThreads(1, [&](int) { EXPECT_EQ(m_indexer->SetIndexFile(c.path ? CBstr(c.path).Get() : nullptr), S_OK); });
        m_gate->Release();
        EXPECT_EQ(WaitForPass(), 100);
        EXPECT_EQ(PassResult(), c.result);
        EXPECT_FALSE(std::filesystem::exists(m_index));
        if (c.path) {
            ExpectIndexAt(c.path);
            std::filesystem::remove(c.path);
        }
        ExpectNoIndex();
    }
}

TEST_F(MevoAudioIndexerThreads, DetailsDuringASecondPassAreTheFirstPasss)
{
    ASSERT_EQ(m_indexer->StartIndexing(), S_OK);
    EXPECT_EQ(WaitForPass(), 100);
    const std::string first = Details();
    ASSERT_EQ(first.rfind("MPEG Audio: " + std::to_string(kFrames) + " frames", 0), 0u) << first;

    // Grown by ten frames, the file is read again.
    test::Bytes more = test::Frames(10);
    std::ofstream(m_source, std::ios::binary | std::ios::app).write(reinterpret_cast<const char*>(more.data()), static_cast<std::streamsize>(more.size()));
    ASSERT_EQ(SetIndexFile(m_index), S_OK);
    StartHeldAt(0);
    OnThreads(3, [&](int) {
        CBstr text;
        ASSERT_EQ(m_indexer->GetFileDetails(&text), S_OK);
        EXPECT_EQ(text.Utf8(), first);
        EXPECT_EQ(m_indexer->GetProgress(nullptr), S_OK);
    });
    m_gate->Release();
    EXPECT_EQ(WaitForPass(), 100);
    EXPECT_EQ(Details().rfind("MPEG Audio: " + std::to_string(kFrames + 10) + " frames", 0), 0u) << Details();
}

// The source changed while the reader is held at its second block: the pass
// fails with the reason, lists nothing and leaves no index of either file.
TEST_F(MevoAudioIndexerThreads, SourceChangedDuringThePass)
{
    const std::uint64_t size = kFrames * test::kFrameLength128k;
    const auto overwrite = [this](std::uint64_t at, const test::Bytes& bytes) {
        std::fstream file(m_source, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(static_cast<std::streamoff>(at));
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    struct {
        const char* name;
        std::function<void()> change;
        HRESULT result;
    } const cases[] = {
        {"CutBeforeTheBlock", [&] { std::filesystem::resize_file(m_source, 2 << 20); }, HRESULT_FROM_WIN32(ERROR_READ_FAULT)},
        {"CutInsideTheBlock", [&] { std::filesystem::resize_file(m_source, 6 << 20); }, HRESULT_FROM_WIN32(ERROR_READ_FAULT)},
        {"Appended", [&] { overwrite(size, test::Frames(10)); }, HRESULT_FROM_WIN32(ERROR_FILE_INVALID)},
        {"Rewritten", [&] { overwrite(5 << 20, test::Bytes(4000, 0)); }, HRESULT_FROM_WIN32(ERROR_FILE_INVALID)},
        {"Deleted", [&] { std::filesystem::remove(m_source); }, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {"Replaced",
         [&] {
             // The same bytes and time under another inode.
             const std::filesystem::path other = m_dir.Write("other.mp3", test::Frames(kFrames));
             std::filesystem::last_write_time(other, std::filesystem::last_write_time(m_source));
             std::filesystem::rename(other, m_source);
         },
         HRESULT_FROM_WIN32(ERROR_FILE_INVALID)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_gate->Release();
        ASSERT_EQ(CoCreateInstance(CLSID_MevoAudioIndexer, nullptr, CLSCTX_ALL, &m_indexer), S_OK);
        m_dir.Write("long.mp3", test::Frames(kFrames));
        // An hour old, so that a write in the same tick of the file clock shows.
        std::filesystem::last_write_time(m_source, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
        ASSERT_EQ(SetFile(m_source), S_OK);
        ASSERT_EQ(SetIndexFile(m_index), S_OK);
        StartHeldAt(kBlock);
        c.change();
        m_gate->Release();
        const LONG percent = WaitForPass();
        EXPECT_LE(percent, 99);
        EXPECT_EQ(PassResult(), c.result);
        CBstr details;
        EXPECT_EQ(m_indexer->GetFileDetails(&details), E_FAIL);
        ExpectNoIndex();
    }
}

// A small source whose passes end quickly, so that calls meet a pass's end.
class MevoAudioIndexerShortPasses : public test::CIndexerHost {
protected:
    void SetUp() override
    {
        test::CIndexerHost::SetUp();
        m_source = m_dir.Write("short.mp3", test::Frames(20)).string();
        m_index = m_dir.File("short.mvm");
        ASSERT_EQ(SetFile(m_source), S_OK);
    }
    std::string m_source;
    std::string m_index;
};

TEST_F(MevoAudioIndexerShortPasses, StartAsThePassEnds)
{
    CPollers pollers([this] { CheckProgress(m_indexer.Get()); });
    for (int pass = 0; pass < 300; ++pass) {
        ASSERT_EQ(SetIndexFile(m_index), S_OK);
        HRESULT hr = E_PENDING;
        const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
        while ((hr = m_indexer->StartIndexing()) == E_PENDING && std::chrono::steady_clock::now() < deadline) {
        }
        ASSERT_EQ(hr, S_OK) << pass;
    }
    EXPECT_EQ(WaitForPass(), 100);
    pollers.Stop();
    // A pass that ended after the next path was set wrote there and freed it.
    const HRESULT last = PassResult();
    EXPECT_TRUE(last == S_OK || last == S_FALSE) << last;
    CFrameIndexFile read;
    EXPECT_EQ(read.Read(m_index, m_source), S_OK);
}

TEST_F(MevoAudioIndexerShortPasses, APauseEndsWithItsPass)
{
    bool pausedAtTheEnd = false;
    for (int pass = 0; pass < 300; ++pass) {
        ASSERT_EQ(SetIndexFile(m_index), S_OK);
        ASSERT_EQ(m_indexer->StartIndexing(), S_OK);
        if (pausedAtTheEnd) {
            // The last pass ended paused; this one is not paused.
            pausedAtTheEnd = false;
            ASSERT_EQ(WaitForPass(), 100) << pass;
            continue;
        }
        // Pause and resume until the pass ends, which may come between the two.
        while (m_indexer->PauseIndexing(TRUE) == S_OK) {
            if (m_indexer->PauseIndexing(FALSE) != S_OK) {
                pausedAtTheEnd = true;
                break;
            }
        }
        ASSERT_EQ(WaitForPass(), 100) << pass;
    }
}

// The data-rate limit at 16 KB/s holds the reader's worker for 16 s after
// its first 256 KiB block.
TEST_F(MevoAudioIndexerThreads, CancelInTheLimitersWaitReturnsAtOnce)
{
    ASSERT_EQ(registry::SetDword(registry::Hive::CurrentUser, "SOFTWARE\\Veltrana\\Tormalin", "LimitDataRate", 1), S_OK);
    ASSERT_EQ(registry::SetDword(registry::Hive::CurrentUser, "SOFTWARE\\Veltrana\\Tormalin", "DataRateLimit", 16), S_OK);
    ASSERT_EQ(m_indexer->StartIndexing(), S_OK);
    // The block is in once the progress moves; the worker then waits.
    LONG percent = 0;
    const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
    while (m_indexer->GetProgress(&percent) == S_OK && percent == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_GT(percent, 0);
    EXPECT_EQ(m_gate->Reads(), (std::vector<test::CReadGate::SRead>{{0, 256 << 10}}));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(m_indexer->CancelIndexing(), S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
    EXPECT_EQ(PassResult(), E_ABORT);
    ExpectNoIndex();
}

// The limit paces the whole pass: a little over 1.5 MiB at 512 KB/s, read in
// blocks of 256 KiB, each but the last followed by the limiter's wait (the
// last header lies in a seventh block).
TEST_F(MevoAudioIndexerShortPasses, ALimitedPassTakesItsTime)
{
    constexpr LONG kLimit = 512;
    const test::Bytes frames = test::Frames((3 << 19) / test::kFrameLength128k + 2);
    ASSERT_EQ(registry::SetDword(registry::Hive::CurrentUser, "SOFTWARE\\Veltrana\\Tormalin", "LimitDataRate", 1), S_OK);
    ASSERT_EQ(registry::SetDword(registry::Hive::CurrentUser, "SOFTWARE\\Veltrana\\Tormalin", "DataRateLimit", kLimit), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_MevoAudioIndexer, nullptr, CLSCTX_ALL, &m_indexer), S_OK);
    ASSERT_EQ(SetFile(m_dir.Write("paced.mp3", frames).string()), S_OK);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(m_indexer->StartIndexing(), S_OK);
    EXPECT_EQ(WaitForPass(), 100);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const double paced = static_cast<double>(frames.size()) / (kLimit * 1024.0);
    EXPECT_GE(took.count(), 0.9 * paced);
    EXPECT_LE(took.count(), 2 * paced);
}

}  // namespace
}  // namespace mevo

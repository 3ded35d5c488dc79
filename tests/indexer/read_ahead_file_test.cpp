/*
 * Checks a reader that fetches large blocks on a worker thread while its consumer asks for a few
 * bytes or for views into a block. Most tests give it a source in memory whose reads pass through
 * a shared gate, which records them and can hold or fail them. That lets a test stop the worker
 * inside a read and then cancel or begin a new pass. Such a test sets the hold before the first
 * request, waits until the read is held, and releases it before the reader is destroyed. The last
 * tests open real files, directly or through a parser that maps the stream onto chunks of the
 * file.
 */
#include "indexer/read_ahead_file.h"

#include "tests/indexer/read_gate.h"
#include "tests/mpeg/mpeg_test_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <numeric>
#include <thread>
#include <utility>
#include <vector>

namespace mevo {
namespace {

// Bytes in memory whose reads go through a gate.
class CTestSource final : public IReadAheadSource {
public:
    CTestSource(test::Bytes bytes, std::shared_ptr<test::CReadGate> gate, std::function<void()> onRead)
        : m_bytes(std::move(bytes)), m_gate(std::move(gate)), m_onRead(std::move(onRead))
    {
    }

    bool Read(std::uint64_t position, BYTE* destination, std::size_t count) override
    {
        // Comes before the gate, so the callback also runs for reads that are then held or failed.
        m_onRead();
        // The gate is entered first, so that a read beyond the end is recorded too. A range that
        // reaches past the bytes fails as a whole and copies nothing.
        if (!m_gate->Enter(position, count) || position + count > m_bytes.size()) return false;
        std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(position), count, destination);
        return true;
    }
    std::uint64_t Size() const override { return m_bytes.size(); }
    bool Information(FileInformation& info) const override
    {
        // Only the size is filled in; the other fields keep what the caller put there.
        info.size = m_bytes.size();
        return true;
    }

private:
    const test::Bytes m_bytes;
    const std::shared_ptr<test::CReadGate> m_gate;
    const std::function<void()> m_onRead;
};

// Byte i is i * 7 plus the number of 64 KiB steps before it, modulo 256. The first term alone
// repeats every 256 bytes, so data from a wrong block would compare equal. With the second, byte 0
// is 0 and byte 65536 is 1, and neighbouring 4 MiB blocks differ by 64 at each place.
test::Bytes Counting(std::size_t size)
{
    test::Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<BYTE>(i * 7 + (i >> 16));
    return bytes;
}

class ReadAheadFile : public testing::Test {
protected:
    // Keeps a second copy in m_bytes to compare results with, as the source takes its own. With no
    // chunks the stream is the whole of the bytes.
    void OpenBytes(const test::Bytes& bytes, std::vector<SReadAheadChunk> chunks = {})
    {
        m_bytes = bytes;
        m_reader.OpenSource(std::make_unique<CTestSource>(bytes, m_gate,
                                                          [this] {
                                                              // This runs on the thread that reads, while the
                                                              // test's thread looks at the list, hence the lock.
                                                              const std::lock_guard lock(m_progressMutex);
                                                              m_progressAtRead.push_back(m_reader.GetProgress());
                                                          }),
                            std::move(chunks));
    }
    // With fail set, reads fail from position 0 on. Without it, from says where failing starts,
    // and its default ends it. SetFail(false, 4 << 20) therefore still fails reads, from the
    // second block on.
    void SetFail(bool fail, std::uint64_t from = test::CReadGate::kNowhere) { m_gate->FailFrom(fail ? 0 : from); }
    std::size_t ReadCount() { return m_gate->Reads().size(); }
    void SetHold(bool hold)
    {
        if (hold)
            m_gate->HoldFrom(0);
        else
            m_gate->Release();
    }
    // Needs a hold that is set and a request under way, as otherwise no read arrives at the gate.
    void WaitForHeldRead() { ASSERT_TRUE(m_gate->WaitForHeldRead()); }

    std::shared_ptr<test::CReadGate> m_gate = std::make_shared<test::CReadGate>();
    std::mutex m_progressMutex;
    std::vector<int> m_progressAtRead;  // the reader's progress as each read starts
    test::Bytes m_bytes;
    // Declared last and so destroyed first: its destructor joins the worker, whose reads use the
    // mutex and the list above.
    CReadAheadFile m_reader;
};

TEST_F(ReadAheadFile, ScanOfTenMebibytesReadsThreeBlocks)
{
    constexpr std::size_t kSize = 10 << 20;
    OpenBytes(Counting(kSize));
    std::array<BYTE, 4> four{};
    // Four bytes every 4096 make 2560 requests, as a scan that hops from header to header would,
    // and only three of them may lead to a read.
    for (std::uint64_t position = 0; position + 4 <= kSize; position += 4096) {
        ASSERT_EQ(m_reader.ReadStream(four.data(), position, 4), 4u) << position;
        ASSERT_TRUE(std::equal(four.begin(), four.end(), m_bytes.begin() + static_cast<std::ptrdiff_t>(position)));
    }
    const std::vector<test::CReadGate::SRead> blocks = {{0, 4 << 20}, {4 << 20, 4 << 20}, {8 << 20, 2 << 20}};
    EXPECT_EQ(m_gate->Reads(), blocks);
    const std::lock_guard lock(m_progressMutex);
    // Progress is taken before a read's own bytes count: 0 of 10 MiB, then 4 of 10, then 8 of 10.
    // It reaches 100 only after the third block.
    EXPECT_EQ(m_progressAtRead, (std::vector<int>{0, 40, 80}));
    EXPECT_EQ(m_reader.GetProgress(), 100);
}

TEST_F(ReadAheadFile, ReadsAcrossBlocksAndEnds)
{
    constexpr std::size_t kSize = (4 << 20) + 1000;
    OpenBytes(Counting(kSize));
    test::Bytes across(2000);
    // The range starts 1000 bytes before the block boundary and ends 1000 after it, exactly at the
    // end of the file, so one call has to join two blocks.
    ASSERT_EQ(m_reader.ReadStream(across.data(), (4 << 20) - 1000, across.size()), across.size());
    EXPECT_TRUE(std::equal(across.begin(), across.end(), m_bytes.begin() + (4 << 20) - 1000));
    std::array<BYTE, 4> four{};
    // Two bytes are left and four are asked for: a stream without chunks gives none of them, not a
    // short count. The last call below fits exactly and gets all four.
    EXPECT_EQ(m_reader.ReadStream(four.data(), kSize - 2, 4), 0u);  // past the end: nothing
    EXPECT_EQ(m_reader.ReadStream(four.data(), kSize, 4), 0u);
    EXPECT_EQ(m_reader.ReadStream(four.data(), kSize - 4, 4), 4u);
}

TEST_F(ReadAheadFile, AViewKeepsItsBytesWhileLaterBlocksAreRead)
{
    // Later blocks are read into the buffers of dropped ones, never into the
    // one the scan's view still holds.
    constexpr std::size_t kBlock = CReadAheadFile::kBlockSize;
    OpenBytes(Counting(6 * kBlock));
    // The view points into the reader's own buffer, so its bytes last only as long as that buffer
    // is not filled again.
    const std::span<const BYTE> first = m_reader.View(0);
    ASSERT_EQ(first.size(), kBlock);
    std::array<BYTE, 4> four{};
    for (std::size_t block = 1; block < 6; ++block) {
        const std::size_t position = block * kBlock + 8;
        ASSERT_TRUE(m_reader.ReadAt(four.data(), position, four.size())) << block;
        EXPECT_TRUE(std::equal(four.begin(), four.end(), m_bytes.begin() + static_cast<std::ptrdiff_t>(position))) << block;
    }
    // Compared only after five more blocks have come in, when a reused buffer would hold other
    // bytes.
    EXPECT_TRUE(std::equal(first.begin(), first.end(), m_bytes.begin()));
}

TEST_F(ReadAheadFile, ChunksMakeTheStream)
{
    // A chunk is its position in the file, its size and its position in the stream. File bytes
    // 1000 to 1099 are stream bytes 0 to 99, and 5000 to 5099 are 100 to 199.
    OpenBytes(Counting(6000), {{1000, 100, 0}, {5000, 100, 100}});
    test::Bytes got(50);
    ASSERT_EQ(m_reader.ReadStream(got.data(), 80, got.size()), 50u);
    // Stream bytes 80 to 129 cross the chunks' border: 20 come from file position 1080, the other
    // 30 from 5000.
    test::Bytes expected(m_bytes.begin() + 1080, m_bytes.begin() + 1100);
    expected.insert(expected.end(), m_bytes.begin() + 5000, m_bytes.begin() + 5030);
    EXPECT_EQ(got, expected);
    // The chunks end first: what they hold.
    EXPECT_EQ(m_reader.ReadStream(got.data(), 180, got.size()), 20u);
    EXPECT_EQ(m_reader.StreamSize(), 200u);
    EXPECT_EQ(m_reader.FilePosition(0), 1000u);
    // 150 lies 50 bytes into the second chunk, so 5000 + 50. Position 200 is the first beyond the
    // stream and has no place in the file.
    EXPECT_EQ(m_reader.FilePosition(150), 5050u);
    EXPECT_EQ(m_reader.FilePosition(200), std::nullopt);
    // The scan's views end with their chunk.
    EXPECT_EQ(m_reader.View(90).size(), 10u);
    EXPECT_EQ(m_reader.View(100).data()[0], m_bytes[5000]);
}

TEST_F(ReadAheadFile, FailedReadReturnsAndTheNextPassTriesAgain)
{
    OpenBytes(Counting(100000));
    SetFail(true);
    std::array<BYTE, 4> four{};
    EXPECT_FALSE(m_reader.ReadAt(four.data(), 10, 4));
    EXPECT_FALSE(m_reader.ReadAt(four.data(), 10, 4));  // the same request is not read again
    // Two calls made one read: the second was answered from the remembered failure.
    EXPECT_EQ(ReadCount(), 1u);
    SetFail(false);
    // The new pass forgets the failure, so the same block is asked for again.
    m_reader.BeginPass();
    EXPECT_TRUE(m_reader.ReadAt(four.data(), 10, 4));
}

TEST_F(ReadAheadFile, FailedReadIsNoEndOfStream)
{
    OpenBytes(Counting((4 << 20) + 100));
    SetFail(false, 4 << 20);  // the second block cannot be read
    std::array<BYTE, 4> four{};
    ASSERT_TRUE(m_reader.ReadAt(four.data(), 0, 4));
    EXPECT_FALSE(m_reader.ReadFailed());
    // A view is empty at the end of the stream and also after a failed read; ReadFailed tells the
    // two apart, so a scan does not take a bad block for the end.
    EXPECT_TRUE(m_reader.View(4 << 20).empty());
    EXPECT_TRUE(m_reader.ReadFailed());
    SetFail(false);
    m_reader.BeginPass(m_bytes.size());
    EXPECT_FALSE(m_reader.ReadFailed());
    // The stream is 4 MiB and 100 bytes long, so the second block holds just those 100.
    EXPECT_EQ(m_reader.View(4 << 20).size(), 100u);
}

TEST_F(ReadAheadFile, CancelEndsAWaitingRead)
{
    OpenBytes(Counting(100000));
    SetHold(true);
    // Starts as true, so that the false expected below can only come from the read.
    bool result = true;
    std::thread consumer([&] {
        std::array<BYTE, 4> four{};
        result = m_reader.ReadAt(four.data(), 0, 4);
    });
    WaitForHeldRead();
    // The gate still holds the worker here, so the consumer must be let go without its read having
    // ended.
    m_reader.Cancel();
    consumer.join();
    EXPECT_FALSE(result);
    EXPECT_TRUE(m_reader.Cancelled());
    // The worker has to leave the gate before the reader is destroyed, since the destructor joins
    // it.
    SetHold(false);
    m_reader.BeginPass();
    EXPECT_FALSE(m_reader.Cancelled());
}

// Bytes of one value, taken before the read enters the gate, as a read under
// way holds what the file held when it began.
class CFilledSource final : public IReadAheadSource {
public:
    CFilledSource(std::size_t size, std::shared_ptr<test::CReadGate> gate, const std::atomic<BYTE>& fill)
        : m_size(size), m_gate(std::move(gate)), m_fill(fill)
    {
    }
    bool Read(std::uint64_t position, BYTE* destination, std::size_t count) override
    {
        std::fill_n(destination, count, m_fill.load());
        // The buffer is already filled at this point, even if the gate then fails the read.
        return m_gate->Enter(position, count);
    }
    std::uint64_t Size() const override { return m_size; }
    bool Information(FileInformation& info) const override
    {
        info.size = m_size;
        return true;
    }

private:
    const std::size_t m_size;
    const std::shared_ptr<test::CReadGate> m_gate;
    // A reference, so that a value stored by the test reaches the reads that start later, and
    // atomic because the worker loads it on its own thread.
    const std::atomic<BYTE>& m_fill;
};

TEST_F(ReadAheadFile, AReadOfAnEarlierPassIsDropped)
{
    std::atomic<BYTE> fill{1};
    m_reader.OpenSource(std::make_unique<CFilledSource>(100000, m_gate, fill), {});
    SetHold(true);
    std::thread consumer([&] {
        std::array<BYTE, 4> four{};
        EXPECT_FALSE(m_reader.ReadAt(four.data(), 0, 4));
    });
    WaitForHeldRead();
    m_reader.Cancel();
    consumer.join();
    // The file changes; the read under way holds its old bytes.
    fill = 2;
    // The order matters: the new pass begins while the old read is still held, and only then is
    // the gate released. The old read thus ends inside the new pass, which must not take its
    // block.
    m_reader.BeginPass(100000);
    SetHold(false);
    std::array<BYTE, 4> four{};
    ASSERT_TRUE(m_reader.ReadAt(four.data(), 0, 4));
    // Twos show that the block was read again after the change; ones would be the bytes of the
    // cancelled pass.
    EXPECT_EQ(four, (std::array<BYTE, 4>{2, 2, 2, 2}));
}

TEST_F(ReadAheadFile, PausedWorkerReadsAfterTheResume)
{
    OpenBytes(Counting(100000));
    m_reader.Pause();
    m_reader.Pause();  // does not nest
    bool result = false;
    std::thread consumer([&] {
        std::array<BYTE, 4> four{};
        result = m_reader.ReadAt(four.data(), 0, 4);
    });
    // One resume ends both pauses. It may come before or after the consumer's request, and the
    // read has to succeed either way.
    m_reader.Resume();
    consumer.join();
    EXPECT_TRUE(result);
}

TEST_F(ReadAheadFile, CancelEndsTheLimitersWait)
{
    // At 16 KB/s a 256 KiB block waits for 16 s.
    OpenBytes(Counting(1 << 20));
    m_reader.Limiter().ResetLimit(16);
    std::array<BYTE, 4> four{};
    // The bytes are handed over before the limiter's wait for them begins, so this call does not
    // take the 16 seconds.
    ASSERT_TRUE(m_reader.ReadAt(four.data(), 0, 4));  // the worker now waits for the limiter
    m_reader.Cancel();
    // The destructor joins the worker, which the set stop event lets go.
}

TEST_F(ReadAheadFile, DestroyedWhileAReadIsHeldOrPaused)
{
    OpenBytes(Counting(100000));
    {
        // No file is open here: at the end of the scope the pause alone must not keep the worker
        // from ending.
        CReadAheadFile paused;
        paused.Pause();
    }
    SetHold(true);
    std::array<BYTE, 4> four{};
    std::thread consumer([&] { EXPECT_FALSE(m_reader.ReadAt(four.data(), 0, 4)); });
    WaitForHeldRead();
    m_reader.Cancel();
    consumer.join();
    // The released read may still be on its way out when the reader is destroyed, and the join has
    // to cope with that.
    SetHold(false);
}

TEST(ReadAheadFileOpen, RefusesWhatIsNoRegularFile)
{
    test::CTempDir dir;
    // Opening a fifo for reading normally blocks until a writer comes, and none does here, so it
    // must be refused without waiting.
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    CReadAheadFile reader;
    EXPECT_EQ(reader.Open(dir.File("missing.mp3"), nullptr, true), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(reader.Open(dir.Path().string(), nullptr, true), E_FAIL);
    EXPECT_EQ(reader.Open(dir.File("fifo"), nullptr, true), E_FAIL);
    EXPECT_EQ(reader.Open("/dev/null", nullptr, true), E_FAIL);
    // The refusals leave the reader closed but usable: the same object opens a plain file next.
    EXPECT_FALSE(reader.IsOpen());
    const test::Bytes frames = test::Frames(5);
    EXPECT_EQ(reader.Open(dir.Write("plain.mp3", frames).string(), nullptr, true), S_OK);
    EXPECT_TRUE(reader.IsOpen());
    EXPECT_EQ(reader.FileSize(), frames.size());
    EXPECT_FALSE(reader.IsChunked());
}

// A parser that describes any file as one stream of the given format tag
// with the given chunks.
class CFakeParser final : public IMediaFileParser {
public:
    // A chunk is given as its file position and its size; the stream position follows from the
    // sizes of the chunks before it.
    CFakeParser(WORD tag, std::vector<std::pair<std::uint64_t, DWORD>> chunks) : m_tag(tag), m_chunks(std::move(chunks)) {}
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are constants because the parser lives on the test's stack, and a Release must
    // not delete it.
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Reserved1() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved2() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved4() override { return E_NOTIMPL; }
    STDMETHODIMP Open(BSTR) override { return S_OK; }
    STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
    STDMETHODIMP GetDecodedStreamCount(LONG* n) override { return *n = 0, S_OK; }
    STDMETHODIMP GetStreamCount(LONG* n) override { return *n = 1, S_OK; }
    STDMETHODIMP GetStreamHeader(LONG, BYTE*, LONG, LONG*, LONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved6() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved7() override { return E_NOTIMPL; }
    STDMETHODIMP GetChunkCount(LONG, LONG* n) override { return *n = static_cast<LONG>(m_chunks.size()), S_OK; }
    STDMETHODIMP GetCodedChunk(LONG s, LONG i, DWORD* h, DWORD* l, DWORD* n) override { return GetChunk(s, i, h, l, n); }
    STDMETHODIMP GetChunk(LONG, LONG i, DWORD* high, DWORD* low, DWORD* size) override
    {
        // at() throws for an index outside the list, so a wrong index cannot go unnoticed. The
        // 64-bit position is then handed over as two 32-bit halves.
        const auto& chunk = m_chunks.at(static_cast<std::size_t>(i));
        *high = static_cast<DWORD>(chunk.first >> 32);
        *low = static_cast<DWORD>(chunk.first);
        *size = chunk.second;
        return S_OK;
    }
    STDMETHODIMP Reserved8() override { return E_NOTIMPL; }
    STDMETHODIMP GetStreamFormat(LONG, BYTE* buffer, LONG size, LONG* written) override
    {
        // Everything but the tag is zero. The tag goes in low byte first, so 0x0055 becomes 55 00,
        // and the buffer must have room for at least these two bytes.
        std::fill_n(buffer, size, BYTE{0});
        buffer[0] = static_cast<BYTE>(m_tag);
        buffer[1] = static_cast<BYTE>(m_tag >> 8);
        if (written) *written = 18;
        return S_OK;
    }
    STDMETHODIMP Reserved9() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved10() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved11() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved12() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved13() override { return E_NOTIMPL; }
    STDMETHODIMP OpenAudioStream(BSTR) override { return S_OK; }

private:
    const WORD m_tag;
    const std::vector<std::pair<std::uint64_t, DWORD>> m_chunks;
};

TEST(ReadAheadFileOpen, ThroughTheParser)
{
    test::CTempDir dir;
    // The content is no WAV in spite of the name: format and chunks come from the parser alone.
    const std::string path = dir.Write("wrapped.wav", Counting(3000)).string();
    struct SCase {
        WORD tag;
        std::vector<std::pair<std::uint64_t, DWORD>> chunks;
        HRESULT hr;
        std::uint64_t streamSize;
    };
    const SCase cases[] = {
        {0x0001, {{100, 200}}, E_INVALIDARG, 0},            // PCM is no MPEG Layer 3
        {0x0055, {}, E_FAIL, 0},                            // no chunk
        {0x0055, {{100, 0}}, E_FAIL, 0},                    // only an empty chunk
        {0x0055, {{100, 200}, {400, 0}, {600, 50}}, S_OK, 250},  // the empty chunk is skipped
    };
    for (const SCase& c : cases) {
        CFakeParser parser(c.tag, c.chunks);
        CReadAheadFile reader;
        EXPECT_EQ(reader.Open(path, &parser, true), c.hr) << c.tag << " " << c.chunks.size();
        if (c.hr == S_OK) {
            EXPECT_EQ(reader.StreamSize(), c.streamSize);
            // The first chunk holds stream bytes 0 to 199, so 200 is the first byte of the chunk
            // at 600. An empty chunk left in the list could have answered with 400.
            EXPECT_EQ(reader.FilePosition(200), 600u);
        }
    }
}

TEST(ReadAheadFileScan, ListsTheSameFramesAsBytesInMemory)
{
    // Frames spread over three blocks, the second header across a block's end.
    test::Bytes bytes(4 << 20, 0);
    // Puts the first frame two bytes before the 4 MiB boundary, so two of its four header bytes
    // lie in each block and the scan has to join them.
    bytes.resize((4 << 20) - 2);
    const std::size_t start = bytes.size();
    for (int i = 0; i < 15000; ++i) test::Append(bytes, test::Frame(test::kHeader128k, test::kFrameLength128k));
    test::CTempDir dir;
    CReadAheadFile reader;
    ASSERT_EQ(reader.Open(dir.Write("frames.mp3", bytes).string(), nullptr, true), S_OK);
    const SIndexScanResult result = ScanIndexFrames(reader, SIndexScanRange{0, bytes.size(), -1, false});
    ASSERT_EQ(result.positions.size(), 15000u);
    EXPECT_EQ(result.positions.front(), start);
    // The last of 15000 frames starts 14999 frame lengths after the first. With the count, this
    // shows that no frame was lost or listed twice at a block's end.
    EXPECT_EQ(result.positions.back(), start + 14999 * test::kFrameLength128k);
}

}  // namespace
}  // namespace mevo

// The indexer as a host meets it: created through CoCreateInstance with the
// media-file parser of the components module registered in the process.
#include "indexer/frame_index_file.h"
#include "indexer/index_pass_result.h"
#include "indexer/index_scan.h"

#include "tests/indexer/ffprobe_index.h"
#include "tests/indexer/indexer_host.h"
#include "tests/mpeg/mpeg_test_files.h"
#include "tests/platform/registry_directory.h"

#include <mevoaudec/activation.h>
#include <mevoaudec/bstr.h>
#include <mevoaudec/com_ptr.h>
#include <mevoaudec/indexer.h>
#include <mevoaudec/media_file_parser.h>

#include "platform/registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace mevo {
namespace {

// The positions ffprobe gives the packets.
std::vector<DWORD> ProbedPositions(const std::filesystem::path& file)
{
    // A failed probe gives an empty list, which cannot equal the positions of an index that has
    // frames.
    test::ProbedFrames frames;
    return test::ProbeFrames(file.string(), frames) ? frames.positions : std::vector<DWORD>();
}

// An empty registry and no parser registered in the process (ctest runs
// each test in a process of its own).
using MevoAudioIndexerCreation = RegistryDirectory;

// The indexer's own class is registered here, so REGDB_E_CLASSNOTREG comes from the missing
// parser: creation fails early instead of leaving an indexer that cannot open files.
TEST_F(MevoAudioIndexerCreation, NoParserNoIndexer)
{
    test::RegisterIndexer();
    ComPtr<IMevoAudioIndexer> indexer;
    EXPECT_EQ(CoCreateInstance(CLSID_MevoAudioIndexer, nullptr, CLSCTX_ALL, &indexer), REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(indexer);
}

using MevoAudioIndexer = test::CIndexerHost;

TEST_F(MevoAudioIndexer, PassWritesAnIndexTheDecoderReads)
{
    MEVO_SKIP_WITHOUT("sox", "lame");
    const std::filesystem::path file = test::ToolMade("cbr.mp3", "lame --quiet -b 128 {wav} {out}");
    ASSERT_FALSE(file.empty());
    const std::string index = m_dir.File("cbr.mvm");

    // Checks the state rules before any pass: starting needs a file, setting the same path again
    // gives S_FALSE, details are refused, and pausing without a running pass gives E_PENDING.
    BSTR none = nullptr;
    EXPECT_EQ(m_indexer->GetFileDetails(nullptr), E_POINTER);
    EXPECT_EQ(m_indexer->StartIndexing(), E_FAIL);  // no file
    ASSERT_EQ(SetFile(file.string()), S_OK);
    EXPECT_EQ(SetFile(file.string()), S_FALSE);
    EXPECT_EQ(m_indexer->GetFileDetails(&none), E_FAIL);
    EXPECT_EQ(m_indexer->PauseIndexing(TRUE), E_PENDING);
    EXPECT_EQ(m_indexer->GetProgress(nullptr), S_FALSE);

    ASSERT_EQ(SetIndexFile(index), S_OK);
    ASSERT_EQ(m_indexer->StartIndexing(), S_OK);
    EXPECT_EQ(WaitForPass(), 100);

    CFrameIndexFile read;
    ASSERT_EQ(read.Read(index, file.string()), S_OK);
    const test::Bytes bytes = test::ReadBytes(file);
    struct : IIndexScanSource {
        const test::Bytes* bytes;
        // Returns everything from p to the end of the file, and an empty span at or past the end,
        // since subspan must not start beyond the data.
        std::span<const BYTE> View(std::uint64_t p) override
        {
            return p < bytes->size() ? std::span(*bytes).subspan(p) : std::span<const BYTE>();
        }
        bool Cancelled() override { return false; }
    } memory;
    memory.bytes = &bytes;
    // Runs the same scanner directly over the bytes in memory. Equal positions therefore show that
    // the pass and the index file's write and read lose nothing; they do not check the scanner
    // against an outside tool.
    const SIndexScanResult scan = ScanIndexFrames(memory, ExamineAudioRange(test::WidePath(file)));
    EXPECT_EQ(read.Positions(), scan.positions);
    EXPECT_EQ(read.Format().sampleRate, 44100u);
    // A layer 3 frame at 128 kbit/s and 44100 Hz has 144 * 128000 / 44100 = 417.9 bytes, cut to
    // 417 when unpadded.
    EXPECT_EQ(read.Format().blockAlignment, 417);  // constant bitrate: the first frame's length
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(Details().rfind("MPEG Audio: " + std::to_string(scan.positions.size()) + " frames, layer 3\r\n", 0), 0u);

    // A second pass needs a new index path; the details stay those of a pass.
    ASSERT_EQ(m_indexer->StartIndexing(), S_OK);
    WaitForPass();
    EXPECT_FALSE(Details().empty());
    // Cancelling after the pass keeps the index, clears the details.
    EXPECT_EQ(m_indexer->CancelIndexing(), S_OK);
    EXPECT_TRUE(std::filesystem::exists(index));
    EXPECT_EQ(m_indexer->GetFileDetails(&none), E_FAIL);
    EXPECT_EQ(m_indexer->CloseFile(), S_OK);
    // S_FALSE again: closing the file does not make the same path count as a new one.
    EXPECT_EQ(SetFile(file.string()), S_FALSE);
}

TEST_F(MevoAudioIndexer, NoFramesCompletesWithoutAnIndex)
{
    const std::string index = m_dir.File("none.mvm");
    // Zeros hold no frame sync at all. Bytes of 0xFF look like a sync everywhere, but their
    // bitrate and sample rate bits are invalid, so the scan has to reject a candidate at every
    // position.
    for (const BYTE fill : {BYTE{0x00}, BYTE{0xFF}}) {
        ComPtr<IMevoAudioIndexer> indexer;
        ASSERT_EQ(CoCreateInstance(CLSID_MevoAudioIndexer, nullptr, CLSCTX_ALL, &indexer), S_OK);
        ASSERT_EQ(indexer->SetFile(CBstr(m_dir.Write("none.mp3", test::Bytes(100000, fill)).string()).Get()), S_OK);
        ASSERT_EQ(indexer->SetIndexFile(CBstr(index).Get()), S_OK);
        ASSERT_EQ(indexer->StartIndexing(), S_OK);
        // WaitForPass polls the fixture's indexer, so it has to be this one. Each fill gets a new
        // indexer because the source path repeats, and setting it again on the old one would give
        // S_FALSE.
        m_indexer = indexer;
        EXPECT_EQ(WaitForPass(), 100);
        EXPECT_FALSE(std::filesystem::exists(index));
        BSTR text = nullptr;
        EXPECT_EQ(indexer->GetFileDetails(&text), E_FAIL);
    }
}

TEST_F(MevoAudioIndexer, AFileChangedBetweenPassesIsScannedAsItIsNow)
{
    const std::string source = m_dir.Write("grows.mp3", test::Frames(10)).string();
    ASSERT_EQ(SetFile(source), S_OK);
    // The file grows from 10 to 25 frames and then shrinks to 4, while SetFile is called only
    // once. A size or frame count kept from an earlier pass would show up as a wrong number in
    // either direction.
    for (const std::size_t frames : {10u, 25u, 4u}) {
        std::filesystem::resize_file(source, 0);
        test::Bytes bytes = test::Frames(frames);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the pass opens it.
        std::ofstream(source, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const std::string index = m_dir.File("grows.mvm");
        ASSERT_EQ(SetIndexFile(index), S_OK);
        ASSERT_EQ(m_indexer->StartIndexing(), S_OK);
        WaitForPass();
        EXPECT_EQ(Details().rfind("MPEG Audio: " + std::to_string(frames) + " frames", 0), 0u) << Details();
        CFrameIndexFile read;
        ASSERT_EQ(read.Read(index, source), S_OK);
        EXPECT_EQ(read.Positions().size(), frames);
    }
}

TEST_F(MevoAudioIndexer, MpegAudioInWaveIsIndexedAtItsFilePositions)
{
    MEVO_SKIP_WITHOUT("sox", "ffmpeg", "ffprobe");
    const std::filesystem::path file =
        test::ToolMade("mp3.wav", "ffmpeg -v error -y -i {wav} -c:a libmp3lame -b:a 128k -f wav {out}");
    ASSERT_FALSE(file.empty());
    const std::string index = m_dir.File("wave.mvm");
    ASSERT_EQ(SetFile(file.string()), S_OK);
    ASSERT_EQ(SetIndexFile(index), S_OK);
    ASSERT_EQ(m_indexer->StartIndexing(), S_OK);
    EXPECT_EQ(WaitForPass(), 100);
    CFrameIndexFile read;
    ASSERT_EQ(read.Read(index, file.string()), S_OK);
    // Positions count from the start of the WAVE file, header included, not from the start of its
    // audio data. ffprobe supplies them independently of the project's own scanner.
    EXPECT_EQ(read.Positions(), ProbedPositions(file));
}

TEST_F(MevoAudioIndexer, SourceOfFourGibibytesFailsAtOnce)
{
    // Sparse: frames first, then a hole to 4 GiB + 1.
    const std::string source = m_dir.Write("huge.mp3", test::Frames(10)).string();
    // The size is 4294967297 bytes, while a DWORD position reaches only 4294967295. The valid
    // frames at the start make sure the refusal is due to the size and not to missing audio.
    std::filesystem::resize_file(source, (std::uint64_t{1} << 32) + 1);
    const std::string index = m_dir.File("huge.mvm");
    ASSERT_EQ(SetFile(source), S_OK);
    ASSERT_EQ(SetIndexFile(index), S_OK);
    ASSERT_EQ(m_indexer->StartIndexing(), S_OK);
    WaitForPass();
    EXPECT_FALSE(std::filesystem::exists(index));
    // StartIndexing still succeeded; the refusal appears only as the result of the pass.
    EXPECT_EQ(PassResult(), HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
    BSTR text = nullptr;
    EXPECT_EQ(m_indexer->GetFileDetails(&text), E_FAIL);
}

// Progress alone does not tell success, since a pass that finds no frames also ends at 100. The
// result separates a written index, a scan with no index path (S_FALSE) and the reasons for
// failure.
TEST_F(MevoAudioIndexer, PassResultSaysHowThePassEnded)
{
    const std::string frames = m_dir.Write("frames.mp3", test::Frames(20)).string();
    const std::string zeros = m_dir.Write("zeros.mp3", test::Bytes(5000, 0)).string();
    struct {
        const char* name;
        std::string source;
        std::optional<std::string> index;
        HRESULT result;
    } const cases[] = {
        {"Written", frames, m_dir.File("frames.mvm"), S_OK},
        {"NoIndexPath", frames, std::nullopt, S_FALSE},
        {"NoFrames", zeros, m_dir.File("zeros.mvm"), HRESULT_FROM_WIN32(ERROR_INVALID_DATA)},
        {"MissingDirectory", frames, m_dir.File("missing/frames.mvm"), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
        {"TheSourceItself", frames, frames, HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION)},
    };
    for (const auto& c : cases) {
        // A new indexer for each case, because the result must start as E_PENDING and not carry
        // over from the case before.
        ASSERT_EQ(CoCreateInstance(CLSID_MevoAudioIndexer, nullptr, CLSCTX_ALL, &m_indexer), S_OK);
        EXPECT_EQ(PassResult(), E_PENDING) << c.name;  // no pass yet
        ASSERT_EQ(SetFile(c.source), S_OK) << c.name;
        if (c.index) {
            ASSERT_EQ(SetIndexFile(*c.index), S_OK);
        }
        ASSERT_EQ(m_indexer->StartIndexing(), S_OK);
        WaitForPass();
        EXPECT_EQ(PassResult(), c.result) << c.name;
        // An index file may exist only after S_OK. The case that names the source as its index is
        // left out, as that file exists although the pass fails; the check after the loop covers
        // it.
        if (c.index && *c.index != c.source) {
            EXPECT_EQ(std::filesystem::exists(*c.index), c.result == S_OK) << c.name;
        }
    }
    EXPECT_TRUE(std::filesystem::exists(frames));
}

TEST_F(MevoAudioIndexer, SetFileRefusals)
{
    EXPECT_EQ(SetFile(m_dir.File("missing.mp3")), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(SetFile(m_dir.Path().string()), E_FAIL);
    // The same indexer accepts a good file after two refusals, so a failed SetFile does not block
    // it.
    EXPECT_EQ(SetFile(m_dir.Write("ok.mp3", test::Frames(3)).string()), S_OK);
}

// A pass held by the data-rate limit at 16 KB/s over 1.5 MiB would take a
// minute and a half.
class MevoAudioIndexerThrottled : public MevoAudioIndexer {
protected:
    // The limits are written after the base SetUp has prepared the registry and before the pass
    // starts. At 16384 bytes a second the 1572864 bytes take 96 seconds, longer than WaitForPass
    // allows, so these tests end the pass themselves.
    void SetUp() override
    {
        MevoAudioIndexer::SetUp();
        ASSERT_EQ(registry::SetDword(registry::Hive::CurrentUser, "SOFTWARE\\Veltrana\\Tormalin", "LimitDataRate", 1), S_OK);
        ASSERT_EQ(registry::SetDword(registry::Hive::CurrentUser, "SOFTWARE\\Veltrana\\Tormalin", "DataRateLimit", 16), S_OK);
        m_source = m_dir.Write("long.mp3", test::Frames((3 << 19) / test::kFrameLength128k)).string();
        m_index = m_dir.File("long.mvm");
        ASSERT_EQ(SetFile(m_source), S_OK);
        ASSERT_EQ(SetIndexFile(m_index), S_OK);
        ASSERT_EQ(m_indexer->StartIndexing(), S_OK);
    }
    std::string m_source;
    std::string m_index;
};

TEST_F(MevoAudioIndexerThrottled, CancelInTheSleepLeavesNoIndex)
{
    EXPECT_EQ(m_indexer->StartIndexing(), E_PENDING);
    // Pausing a paused pass is accepted, and a single resume follows the two pauses.
    EXPECT_EQ(m_indexer->PauseIndexing(TRUE), S_OK);
    EXPECT_EQ(m_indexer->PauseIndexing(TRUE), S_OK);
    EXPECT_EQ(m_indexer->PauseIndexing(FALSE), S_OK);
    // Once the first block is in, the scan soon waits for the next one,
    // which the limiter holds back.
    LONG percent = 0;
    while (m_indexer->GetProgress(&percent) == S_OK && percent == 0) std::this_thread::yield();
    EXPECT_LE(percent, 99);
    // The pass has made progress but has no result yet, which proves that the cancel below meets a
    // running pass.
    EXPECT_EQ(PassResult(), E_PENDING);
    // The checks that follow do not wait, so CancelIndexing must return only when the pass has
    // ended and its result is E_ABORT.
    EXPECT_EQ(m_indexer->CancelIndexing(), S_OK);
    EXPECT_EQ(m_indexer->GetProgress(nullptr), S_FALSE);
    EXPECT_EQ(PassResult(), E_ABORT);
    EXPECT_FALSE(std::filesystem::exists(m_index));
}

TEST_F(MevoAudioIndexerThrottled, CloseAndReleaseDuringAPass)
{
    EXPECT_EQ(m_indexer->PauseIndexing(TRUE), S_OK);
    EXPECT_EQ(m_indexer->CloseFile(), S_OK);  // cancels the paused pass first
    EXPECT_EQ(m_indexer->GetProgress(nullptr), S_FALSE);
    ASSERT_EQ(SetIndexFile(m_index), S_OK);
    // The source is not set again after CloseFile, only the index path, and the start must still
    // succeed.
    ASSERT_EQ(m_indexer->StartIndexing(), S_OK);
    // Drops the fixture's reference in the middle of a pass. The file check comes straight after,
    // so no index may be left once the release returns.
    m_indexer.Reset();
    EXPECT_FALSE(std::filesystem::exists(m_index));
}

TEST_F(MevoAudioIndexerThrottled, CancelNeverDeletesTheSource)
{
    // Names the source as the index while the pass is running. Cancelling leaves no index behind,
    // and that cleanup must not remove the user's audio file.
    ASSERT_EQ(SetIndexFile(m_source), S_OK);
    EXPECT_EQ(m_indexer->CancelIndexing(), S_OK);
    EXPECT_TRUE(std::filesystem::exists(m_source));
}

}  // namespace
}  // namespace mevo

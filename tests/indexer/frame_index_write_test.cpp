// Writing frame index files: the layout, each refusal, and an older index
// left whole whenever a new one is not written.
#include "indexer/frame_index_file.h"
#include "platform/atomic_file.h"
#include "tests/indexer/ffprobe_index.h"
#include "tests/indexer/index_bytes.h"
#include "tests/mpeg/mpeg_test_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace mevo;
using test::Bytes;
namespace fs = std::filesystem;

// Too short to be an index and compared byte for byte, so any write that touched the older file
// would show.
const Bytes kOlderIndex = {'o', 'l', 'd', 'e', 'r'};

// A source, its fingerprint and the arguments of one Write.
struct WriteCall {
    // The order of the members matters: source and index are made from dir, and positions points
    // into fields, so each must be declared after what it uses.
    test::CTempDir dir;
    std::string source = dir.Write("source.mp3", Bytes(2000, 0x55)).string();
    std::string index = dir.File("source.mp3.mvm");
    FileInformation scanStart;
    test::IndexFields fields;
    // Points into the vector's own storage. A test that resizes fields.positions has to set it
    // again.
    const DWORD* positions = fields.positions.data();

    WriteCall()
    {
        // EXPECT and not ASSERT, because a fatal assertion returns from the function, which a
        // constructor does not allow.
        EXPECT_EQ(GetFileInformation(source, scanStart), ERROR_SUCCESS);
        // The fields carry the same fingerprint as scanStart, so IndexBytes(fields) is the very
        // file a successful Write should produce.
        fields.sourceSize = scanStart.size;
        fields.sourceTime = FileTimeValue(scanStart.lastWriteTime);
    }
    FrameIndexFormat Format() const
    {
        // Filled by position, so the order here has to follow the members of FrameIndexFormat.
        return {fields.sampleRate,     fields.channels,  fields.samplesPerFrame, fields.averageBytesPerSecond,
                fields.blockAlignment, fields.blockSize, fields.lastFrameLength};
    }
    HRESULT Write() const
    {
        return CFrameIndexFile::Write(index, source, scanStart, Format(), fields.frameCount, positions);
    }
    bool Shell(const std::string& command) const
    {
        // Runs inside the test's directory, which lets the cases name their files without a path.
        return std::system(("cd '" + dir.Path().string() + "' && " + command).c_str()) == 0;
    }
    // Whether the directory holds a temporary of the index.
    bool TemporaryLeft() const
    {
        for (const auto& entry : fs::directory_iterator(dir.Path()))
            if (CAtomicFileWriter::IsTemporaryName(entry.path().filename().string(), "source.mp3.mvm")) return true;
        return false;
    }
};

TEST(FrameIndexWrite, TheLayoutReadsBack)
{
    WriteCall call;
    // An index is already there, so this covers replacing one and not just creating one.
    call.dir.Write("source.mp3.mvm", kOlderIndex);
    ASSERT_EQ(call.Write(), S_OK);
    EXPECT_EQ(test::ReadBytes(call.index), test::IndexBytes(call.fields));
    EXPECT_FALSE(call.TemporaryLeft());
    CFrameIndexFile index;
    ASSERT_EQ(index.Read(call.index, call.source), S_OK);
    EXPECT_EQ(index.Positions(), call.fields.positions);
    EXPECT_EQ(index.Format().lastFrameLength, call.fields.lastFrameLength);
}

TEST(FrameIndexWrite, OneFrameMakesA55ByteFile)
{
    WriteCall call;
    // The vector still holds three positions; the count alone decides how many are written. 51
    // bytes before the positions and one position of 4 make 55.
    call.fields.frameCount = 1;
    ASSERT_EQ(call.Write(), S_OK);
    EXPECT_EQ(fs::file_size(call.index), 55u);
}

// What changes between the scan's start and the write, and the result.
struct WriteCase {
    const char* name;
    void (*arrange)(WriteCall&);
    HRESULT expected;
};

// S_FALSE stands for nothing to index, the errors for a source that changed or a target that
// cannot be written. SourceReplacedSameSizeAndTime puts another file with equal size and time in
// place, so comparing those two would not be enough. The three cases ending in a sharing violation
// reach the source by its own path, a symbolic link and a hard link; comparing path strings would
// catch only the first.
const WriteCase kWriteCases[] = {
    {"NoFrames", [](WriteCall& c) { c.fields.frameCount = 0; }, S_FALSE},
    {"NoPositions", [](WriteCall& c) { c.positions = nullptr; }, S_FALSE},
    {"EmptySource",
     [](WriteCall& c) {
         c.dir.Write("source.mp3", {});
         // Taken again after emptying the file, so that the result is due to the empty source and
         // not to a change since the scan.
         GetFileInformation(c.source, c.scanStart);
     },
     S_FALSE},
    {"SourceTouched", [](WriteCall& c) { c.Shell("touch -d '2001-02-03 04:05:06' source.mp3"); },
     HRESULT_FROM_WIN32(ERROR_FILE_INVALID)},
    {"SourceGrewSameTime", [](WriteCall& c) { c.Shell("cp -p source.mp3 t && printf x >> source.mp3 && touch -r t source.mp3"); },
     HRESULT_FROM_WIN32(ERROR_FILE_INVALID)},
    {"SourceReplacedSameSizeAndTime", [](WriteCall& c) { c.Shell("cp -p source.mp3 t && mv t source.mp3"); },
     HRESULT_FROM_WIN32(ERROR_FILE_INVALID)},
    {"SourceRemoved", [](WriteCall& c) { fs::remove(c.source); }, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
    {"IndexIsTheSource", [](WriteCall& c) { c.index = c.source; }, HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION)},
    {"IndexLinksToTheSource",
     [](WriteCall& c) {
         c.index = c.dir.File("link.mvm");
         c.Shell("ln -s source.mp3 link.mvm");
     },
     HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION)},
    {"IndexIsAHardLinkOfTheSource",
     [](WriteCall& c) {
         c.index = c.dir.File("hard.mvm");
         c.Shell("ln source.mp3 hard.mvm");
     },
     HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION)},
    {"FolderMissing", [](WriteCall& c) { c.index = c.dir.File("no/such.mvm"); },
     HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
    {"IndexIsAFolder",
     [](WriteCall& c) {
         c.index = c.dir.File("folder");
         fs::create_directory(c.index);
     },
     HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
};

class FrameIndexWriteCases : public testing::TestWithParam<WriteCase> {};

TEST_P(FrameIndexWriteCases, RefusalsLeaveTheOlderIndexAndTheSource)
{
    WriteCall call;
    call.dir.Write("source.mp3.mvm", kOlderIndex);
    GetParam().arrange(call);
    // Read after arrange, which may itself change the source; what counts is that Write leaves it
    // alone. SourceRemoved leaves nothing to read.
    const Bytes sourceBefore = fs::exists(call.source) ? test::ReadBytes(call.source) : Bytes();
    EXPECT_EQ(call.Write(), GetParam().expected);
    // Names the older index directly, because several cases point call.index elsewhere.
    EXPECT_EQ(test::ReadBytes(call.dir.File("source.mp3.mvm")), kOlderIndex);
    if (fs::exists(call.source)) {
        EXPECT_EQ(test::ReadBytes(call.source), sourceBefore);
    }
    EXPECT_FALSE(call.TemporaryLeft());
}

INSTANTIATE_TEST_SUITE_P(Results, FrameIndexWriteCases, testing::ValuesIn(kWriteCases),
                         [](const testing::TestParamInfo<WriteCase>& p) { return std::string(p.param.name); });

// Positions are 32-bit: a source of 4 GiB is beyond them, one byte less is not.
TEST(FrameIndexWrite, SourcesOf4GiBAreRefused)
{
    WriteCall call;
    for (const std::uint64_t size : {(std::uint64_t{1} << 32) - 1, std::uint64_t{1} << 32}) {
        fs::resize_file(call.source, size);  // sparse
        // Refreshed for each size, or the write would be refused because the source changed and
        // its size would not be what is tested.
        ASSERT_EQ(GetFileInformation(call.source, call.scanStart), ERROR_SUCCESS);
        // 2^32 - 1 shifted right by 32 is 0 and expects S_OK; 2^32 gives 1 and expects the
        // refusal.
        EXPECT_EQ(call.Write(), size >> 32 ? HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE) : S_OK) << size;
    }
}

// A disk that fills while the index is written: in a child limited to
// 100-byte files, the older index stays whole and no temporary is left.
TEST(FrameIndexWrite, AFailedWriteLeavesTheOlderIndexWhole)
{
    WriteCall call;
    // 1000 positions take 4000 bytes, far beyond the limit of 100, while the older index of 5
    // bytes lies below it.
    call.fields.positions.resize(1000);
    for (std::size_t i = 0; i < call.fields.positions.size(); ++i) call.fields.positions[i] = 417 * DWORD(i);
    call.fields.frameCount = 1000;
    // The resize may have moved the vector's storage, which leaves the pointer set at construction
    // stale.
    call.positions = call.fields.positions.data();
    call.dir.Write("source.mp3.mvm", kOlderIndex);

    // The limit holds for a whole process, and a lowered hard limit cannot normally be raised
    // again, so only a child is given it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // SIGXFSZ would by default kill the child at the limit; ignored, it lets the write fail with
    // an error that Write can report. The child leaves through _exit, which runs no destructors,
    // so the directory is still there for the parent to check.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The exit status has room for the low byte only. Success and the unspecific E_FAIL both
        // become 0, so the parent accepts just a failure that names its cause.
        const HRESULT hr = call.Write();
        ::_exit(FAILED(hr) && hr != E_FAIL ? hr & 0xFF : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // False if a signal ended the child, in which case the exit status would mean nothing.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0) << "the write did not fail";
    EXPECT_EQ(test::ReadBytes(call.index), kOlderIndex);
    EXPECT_FALSE(call.TemporaryLeft());
}

// Indexes of encoders' files from the frames ffprobe lists read back with
// those frames and the format of the first.
struct ProbedCase {
    const char* name;
    const char* command;
    DWORD sampleRate;
    BYTE channels;
    DWORD samplesPerFrame;
    bool constantBitrate;
};

// The rates lie on both sides of 32000, where the samples per frame change from 576 to 1152, and
// LameV2 is the one case whose bitrate varies.
const ProbedCase kProbedCases[] = {
    {"LameCbr128", "lame --quiet -b 128 {wav} {out}", 44100, 2, 1152, true},
    {"LameV2", "lame --quiet -V 2 {wav} {out}", 44100, 2, 1152, false},
    {"LameMpeg2Mono24k", "lame --quiet -m m --resample 24 -b 32 {wav} {out}", 24000, 1, 576, true},
    {"LameMpeg25At8k", "lame --quiet --resample 8 -b 8 {wav} {out}", 8000, 2, 576, true},
};

class FrameIndexProbed : public testing::TestWithParam<ProbedCase> {};

TEST_P(FrameIndexProbed, EncodersFilesReadBack)
{
    MEVO_SKIP_WITHOUT("sox", "lame", "ffprobe");
    const ProbedCase& c = GetParam();
    const fs::path mp3 = test::ToolMade(std::string(c.name) + ".mp3", c.command);
    ASSERT_FALSE(mp3.empty());
    test::ProbedFrames frames;
    ASSERT_TRUE(test::ProbeFrames(mp3.string(), frames));
    test::CTempDir dir;
    const std::string indexPath = dir.File("index.mvm");
    // Probes the file a second time on its own; the positions compared below come from the
    // separate probe above.
    ASSERT_EQ(test::WriteProbedIndex(mp3.string(), indexPath), S_OK);

    CFrameIndexFile index;
    ASSERT_EQ(index.Read(indexPath, mp3.string()), S_OK);
    EXPECT_EQ(index.Positions(), frames.positions);
    const FrameIndexFormat& f = index.Format();
    EXPECT_EQ(f.sampleRate, c.sampleRate);
    EXPECT_EQ(f.channels, c.channels);
    EXPECT_EQ(f.samplesPerFrame, c.samplesPerFrame);
    EXPECT_EQ(f.blockSize, frames.lengths.front());
    // Follows ProbeFrames: the first frame's length at a constant bitrate, 1 as soon as a frame
    // has another.
    EXPECT_EQ(f.blockAlignment, c.constantBitrate ? f.blockSize : 1);
    EXPECT_EQ(f.lastFrameLength, frames.lengths.back());
    // The average is a multiple of 1000, so this rules out zero, which Read refuses. Frames of 72
    // bytes at 8 kHz just reach it: 72 x 8 x 8000 / 576 / 1000 = 8 kbit/s, and 8 / 8 x 1000 =
    // 1000.
    EXPECT_GE(f.averageBytesPerSecond, 1000u);
}

INSTANTIATE_TEST_SUITE_P(Lame, FrameIndexProbed, testing::ValuesIn(kProbedCases),
                         [](const testing::TestParamInfo<ProbedCase>& p) { return std::string(p.param.name); });

}  // namespace

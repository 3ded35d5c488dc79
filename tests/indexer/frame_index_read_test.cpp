// Loading frame index files: every field tested in file order, a file cut
// anywhere failing as a short read, nothing kept from a failed load.
#include "indexer/frame_index_file.h"
#include "tests/indexer/index_bytes.h"
#include "tests/indexer/largest_allocation.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace mevo;
using test::Bytes;
using test::IndexBytes;
using test::IndexFields;

const HRESULT kInvalidData = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

// Gives each test a source file and, in m_good, the fields of an index that matches it. The source
// is no MPEG data at all: loading compares its size and time and does not need frames in it.
class FrameIndexRead : public testing::Test {
protected:
    void SetUp() override
    {
        m_source = m_dir.Write("source.mp3", Bytes(2000, 0x55)).string();
        m_index = m_dir.File("source.mp3.mvm");
        FileInformation info;
        ASSERT_EQ(GetFileInformation(m_source, info), ERROR_SUCCESS);
        // Taken from the file just written, since any other size or time would make the index
        // stale and hide the result a test is after.
        m_good.sourceSize = info.size;
        m_good.sourceTime = FileTimeValue(info.lastWriteTime);
    }
    // Overwrites the same index file on each call, so one test can load many variants, into a
    // fresh object or into one that already holds an index.
    HRESULT Load(const Bytes& bytes, CFrameIndexFile& index) const
    {
        m_dir.Write("source.mp3.mvm", bytes);
        return index.Read(m_index, m_source);
    }
    HRESULT Load(const Bytes& bytes) const
    {
        CFrameIndexFile index;
        return Load(bytes, index);
    }
    bool Run(const std::string& command) const { return std::system(command.c_str()) == 0; }

    test::CTempDir m_dir;
    std::string m_source;
    std::string m_index;
    IndexFields m_good;
};

TEST_F(FrameIndexRead, AGoodIndexGivesItsFieldsAndPositions)
{
    CFrameIndexFile index;
    ASSERT_EQ(Load(IndexBytes(m_good), index), S_OK);
    const FrameIndexFormat& f = index.Format();
    EXPECT_EQ(f.sampleRate, 44100u);
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.samplesPerFrame, 1152u);
    EXPECT_EQ(f.averageBytesPerSecond, 16000u);
    EXPECT_EQ(f.blockAlignment, 417);
    EXPECT_EQ(f.blockSize, 417);
    // One more than the block size, so a reader that mixed up the two fields would be noticed.
    EXPECT_EQ(f.lastFrameLength, 418u);
    EXPECT_EQ(index.Positions(), (std::vector<DWORD>{100, 517, 934}));
}

// One field changed from a good index, and what loading it gives.
struct FieldCase {
    const char* name;
    // A plain function pointer is enough because the lambdas of the table capture nothing.
    void (*damage)(IndexFields&);
    HRESULT expected;
};

// Two results are told apart: kInvalidData for a value that cannot be right, E_FAIL for a stale
// source, a file that ends early or a channel count of zero. The last rows change the positions
// but leave the count at three. A fourth position is ignored, a missing third is a short read, and
// {100, 99} fails on the decrease before the missing third is noticed.
const FieldCase kFieldCases[] = {
    {"Magic", [](IndexFields& f) { f.magic[3] = 'Y'; }, kInvalidData},
    {"Version257", [](IndexFields& f) { f.version = 257; }, kInvalidData},
    {"SourceSize", [](IndexFields& f) { ++f.sourceSize; }, E_FAIL},
    {"SourceTime", [](IndexFields& f) { ++f.sourceTime; }, E_FAIL},
    {"FormatTag", [](IndexFields& f) { f.formatTag = 0x50; }, kInvalidData},
    {"SampleRate7999", [](IndexFields& f) { f.sampleRate = 7999; }, kInvalidData},
    {"SampleRate8000", [](IndexFields& f) { f.sampleRate = 8000; }, S_OK},
    {"NoChannels", [](IndexFields& f) { f.channels = 0; }, E_FAIL},
    {"SixChannels", [](IndexFields& f) { f.channels = 6; }, S_OK},
    {"NoSamplesPerFrame", [](IndexFields& f) { f.samplesPerFrame = 0; }, kInvalidData},
    {"NoAverageBytes", [](IndexFields& f) { f.averageBytesPerSecond = 0; }, kInvalidData},
    {"NoBlockAlignment", [](IndexFields& f) { f.blockAlignment = 0; }, kInvalidData},
    {"NoBlockSize", [](IndexFields& f) { f.blockSize = 0; }, kInvalidData},
    {"LastFrameLengthUntested", [](IndexFields& f) { f.lastFrameLength = 0; }, S_OK},
    {"NoFrames", [](IndexFields& f) { f.frameCount = 0, f.positions.clear(); }, kInvalidData},
    {"EqualPositions", [](IndexFields& f) { f.positions = {100, 100, 517}; }, S_OK},
    {"DecreasingPositions", [](IndexFields& f) { f.positions = {100, 99, 517}; }, kInvalidData},
    {"FirstPositionZero", [](IndexFields& f) { f.positions = {0, 1, 2}; }, S_OK},
    {"TrailingBytesIgnored", [](IndexFields& f) { f.positions.push_back(5); }, S_OK},
    {"PositionsCutShort", [](IndexFields& f) { f.positions.pop_back(); }, E_FAIL},
    {"DecreaseBeforeTheCut", [](IndexFields& f) { f.positions = {100, 99}; }, kInvalidData},
};

// Takes the parameter through WithParamInterface because FrameIndexRead is already a
// testing::Test; TestWithParam would bring in a second one.
class FrameIndexFields : public FrameIndexRead, public testing::WithParamInterface<FieldCase> {};

TEST_P(FrameIndexFields, EachFieldIsTested)
{
    IndexFields fields = m_good;
    GetParam().damage(fields);
    EXPECT_EQ(Load(IndexBytes(fields)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Damaged, FrameIndexFields, testing::ValuesIn(kFieldCases),
                         [](const testing::TestParamInfo<FieldCase>& p) { return std::string(p.param.name); });

// A file cut at any byte fails as the short read of the field it ends in
// would, after the tests of every whole field before it: a good index cut
// anywhere is E_FAIL, a damaged field already read fails as damaged.
TEST_F(FrameIndexRead, ACutAtEveryByteFailsAsAShortRead)
{
    const Bytes good = IndexBytes(m_good);
    IndexFields badRate = m_good;
    badRate.sampleRate = 7999;
    const Bytes damaged = IndexBytes(badRate);
    // The offset just past the sample rate. Cut at 29 bytes, the rate is incomplete and the load
    // is a short read; cut at 30, the 7999 is read whole and refused before the missing rest
    // matters.
    constexpr std::size_t kRateEnd = 30;
    // Stops one short of the full size, as the whole good file would load.
    for (std::size_t size = 0; size < good.size(); ++size) {
        SCOPED_TRACE("cut at " + std::to_string(size));
        EXPECT_EQ(Load(Bytes(good.begin(), good.begin() + static_cast<long>(size))), E_FAIL);
        EXPECT_EQ(Load(Bytes(damaged.begin(), damaged.begin() + static_cast<long>(size))),
                  size < kRateEnd ? E_FAIL : kInvalidData);
    }
}

TEST_F(FrameIndexRead, AFailedLoadKeepsWhatWasHeld)
{
    CFrameIndexFile index;
    ASSERT_EQ(Load(IndexBytes(m_good), index), S_OK);
    IndexFields other = m_good;
    other.sampleRate = 48000;
    // The new rate is valid and only the positions, which come later in the file, are wrong. A
    // loader that stored fields as it read them would have replaced 44100 by 48000 before failing.
    other.positions = {7, 6, 5};
    EXPECT_EQ(Load(IndexBytes(other), index), kInvalidData);
    EXPECT_EQ(index.Format().sampleRate, 44100u);
    EXPECT_EQ(index.Positions(), (std::vector<DWORD>{100, 517, 934}));
}

// A count of 2^32 - 1 in a 60-byte file: room for the two positions the
// file holds, not for the count.
TEST_F(FrameIndexRead, AHugeCountInASmallFileAllocatesOnlyWhatTheFileHolds)
{
    IndexFields fields = m_good;
    // Reserving room for this count up front would ask for 4 x (2^32 - 1) bytes, nearly 16 GiB.
    fields.frameCount = 0xFFFFFFFF;
    fields.positions = {100, 517};
    Bytes bytes = IndexBytes(fields);
    // A stray byte, too little for a third position: 51 bytes before the positions, two positions
    // of 4 and this one make 60.
    bytes.push_back(0);
    ASSERT_EQ(bytes.size(), 60u);
    m_dir.Write("source.mp3.mvm", bytes);
    CFrameIndexFile index;
    // Declared right before the read, after the test's own buffers have been built.
    test::CLargestAllocation largest;
    EXPECT_EQ(index.Read(m_index, m_source), E_FAIL);
    EXPECT_LE(largest.Bytes(), 4096u);
}

TEST_F(FrameIndexRead, ChangingTheSourceMakesTheIndexStale)
{
    m_dir.Write("source.mp3.mvm", IndexBytes(m_good));
    CFrameIndexFile index;
    ASSERT_EQ(index.Read(m_index, m_source), S_OK);
    // Changes the time alone; the size stays at 2000 bytes, so the failure below is due to the
    // time.
    ASSERT_TRUE(Run("touch -d '2001-02-03 04:05:06' '" + m_source + "'"));
    EXPECT_EQ(index.Read(m_index, m_source), E_FAIL);

    // Back to the recorded time but one byte longer: stale all the same.
    FileInformation info;
    ASSERT_EQ(GetFileInformation(m_source, info), ERROR_SUCCESS);
    IndexFields touched = m_good;
    touched.sourceTime = FileTimeValue(info.lastWriteTime);
    m_dir.Write("source.mp3.mvm", IndexBytes(touched));
    // Proves the index matches again, so that the next failure can only come from the added byte.
    ASSERT_EQ(index.Read(m_index, m_source), S_OK);
    // The order matters: appending sets a new modification time, so touch has to come second to
    // put the recorded one back.
    ASSERT_TRUE(Run("printf x >> '" + m_source + "' && touch -d '2001-02-03 04:05:06' '" + m_source + "'"));
    EXPECT_EQ(index.Read(m_index, m_source), E_FAIL);
}

TEST_F(FrameIndexRead, PathsThatAreMissingOrNoFiles)
{
    // A valid index, so that each failure below comes from the path and not from the contents.
    m_dir.Write("source.mp3.mvm", IndexBytes(m_good));
    const std::string missing = m_dir.File("missing");
    const std::string directory = m_dir.Path().string();
    const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    const HRESULT kOpenFailed = HRESULT_FROM_WIN32(ERROR_OPEN_FAILED);
    // One path of each pair is usable, which shows that index and source are both checked. A
    // missing folder on the way, as in a/b, gives the same result as a missing file, while a
    // directory is found but cannot be opened as a file.
    const struct {
        std::string index, source;
        HRESULT expected;
    } cases[] = {
        {missing, m_source, kNotFound},       {m_index, missing, kNotFound},
        {directory, m_source, kOpenFailed},   {m_index, directory, kOpenFailed},
        {m_dir.File("a/b"), m_source, kNotFound},
    };
    for (const auto& c : cases) {
        CFrameIndexFile index;
        EXPECT_EQ(index.Read(c.index, c.source), c.expected) << c.index << " for " << c.source;
        EXPECT_TRUE(index.Positions().empty());
    }
}

}  // namespace

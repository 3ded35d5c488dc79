#include "indexer/index_scan.h"

#include <mevoaudec/bstr.h>

#include "platform/file.h"
#include "tests/decoder/decoder_fixture.h"
#include "tests/indexer/ffprobe_index.h"
#include "tests/mpeg/mpeg_test_files.h"
#include "tests/mpeg/tagged_copies.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace mevo {
namespace {

// The positions ffprobe gives the packets.
std::vector<DWORD> ProbedPositions(const std::filesystem::path& file)
{
    test::ProbedFrames frames;
    return test::ProbeFrames(file.string(), frames) ? frames.positions : std::vector<DWORD>();
}

using test::Append;
using test::Bytes;
using test::Frame;
using test::Frames;
using test::kFrameLength128k;
using test::kHeader128k;

// Bytes in memory, handed out in views of at most viewSize bytes so that
// headers and frames also straddle views.
class CMemorySource final : public IIndexScanSource {
public:
    explicit CMemorySource(const Bytes& bytes, std::size_t viewSize = SIZE_MAX) : m_bytes(bytes), m_viewSize(viewSize) {}
    std::span<const BYTE> View(std::uint64_t position) override
    {
        if (position >= m_bytes.size()) return {};
        const std::uint64_t size = std::min<std::uint64_t>(m_viewSize, m_bytes.size() - position);
        m_reached = std::max(m_reached, position + size);
        return std::span(m_bytes).subspan(position, size);
    }
    bool Cancelled() override { return m_cancelAfter-- <= 0; }
    void CancelAfter(int asks) { m_cancelAfter = asks; }
    // The end of the furthest view handed out.
    std::uint64_t Reached() const { return m_reached; }

private:
    const Bytes& m_bytes;
    const std::size_t m_viewSize;
    long m_cancelAfter = 1L << 40;
    std::uint64_t m_reached = 0;
};

SIndexScanResult Scan(const Bytes& bytes, std::size_t viewSize = SIZE_MAX, std::uint64_t start = 0)
{
    CMemorySource source(bytes, viewSize);
    return ScanIndexFrames(source, SIndexScanRange{start, bytes.size(), -1, false});
}

std::vector<DWORD> Every(DWORD step, std::size_t count, DWORD from = 0)
{
    std::vector<DWORD> positions;
    for (std::size_t i = 0; i < count; ++i) positions.push_back(from + static_cast<DWORD>(i) * step);
    return positions;
}

struct SHeaderCase {
    std::uint32_t h;
    int layer, version, bitrate, sampleRate, samplesPerFrame, frameLength;
};

TEST(IndexFrameHeader, ValidHeadersGiveLengthAndSamples)
{
    const SHeaderCase cases[] = {
        {0xFFFB9000, 3, 3, 128000, 44100, 1152, 417},  // MPEG 1 Layer III
        {0xFFFB9200, 3, 3, 128000, 44100, 1152, 418},  // padded
        {0xFFF38400, 3, 2, 64000, 24000, 576, 192},    // MPEG 2 Layer III
        {0xFFF58400, 2, 2, 64000, 24000, 1152, 384},   // MPEG 2 Layer II
        {0xFFE38800, 3, 0, 64000, 8000, 576, 576},     // MPEG 2.5 Layer III
        {0xFFFF1000, 1, 3, 32000, 44100, 384, 32},     // MPEG 1 Layer I: (12 x 32000 / 44100) x 4
        {0xFFFDE400, 2, 3, 384000, 48000, 1152, 1152}, // MPEG 1 Layer II, no CRC
    };
    for (const SHeaderCase& c : cases) {
        const std::optional<SIndexFrameHeader> f = ParseIndexFrameHeader(c.h);
        ASSERT_TRUE(f) << std::hex << c.h;
        EXPECT_EQ(f->layer, c.layer) << std::hex << c.h;
        EXPECT_EQ(f->version, c.version) << std::hex << c.h;
        EXPECT_EQ(f->bitrate, c.bitrate) << std::hex << c.h;
        EXPECT_EQ(f->sampleRate, c.sampleRate) << std::hex << c.h;
        EXPECT_EQ(f->samplesPerFrame, c.samplesPerFrame) << std::hex << c.h;
        EXPECT_EQ(f->frameLength, c.frameLength) << std::hex << c.h;
    }
}

TEST(IndexFrameHeader, EachInvalidFieldIsRefused)
{
    const std::uint32_t invalid[] = {
        0xFFEB9000,  // version 1 (reserved)
        0xFFF99000,  // layer field 0
        0xFFFB0000,  // free format
        0xFFFBF000,  // bitrate index 15
        0xFFFB9C00,  // sample-rate index 3
    };
    for (const std::uint32_t h : invalid) EXPECT_FALSE(ParseIndexFrameHeader(h)) << std::hex << h;
    // The remaining fields are taken as they are.
    const std::optional<SIndexFrameHeader> f = ParseIndexFrameHeader(0xFFFA91FF);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->crcProtected, 1);
    EXPECT_EQ(f->privateBit, 1);
    EXPECT_EQ(f->channelMode, 3);
    EXPECT_EQ(f->modeExtension, 3);
    EXPECT_EQ(f->copyright, 1);
    EXPECT_EQ(f->original, 1);
    EXPECT_EQ(f->emphasis, 3);
}

// A first frame holding a Xing header (MPEG 1 stereo: the tag at byte 36)
// with the given flags and frame count.
Bytes XingFrame(const char* tag, std::uint32_t flags, std::uint32_t frames)
{
    Bytes frame = Frame(kHeader128k, kFrameLength128k);
    std::copy(tag, tag + 4, frame.begin() + 36);
    test::PutBigEndian(frame, 40, flags, 4);
    test::PutBigEndian(frame, 44, frames, 4);
    return frame;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) Append(all, part);
    return all;
}

Bytes WithByte(Bytes bytes, std::size_t at, BYTE value)
{
    bytes[at] = value;
    return bytes;
}

Bytes Cut(Bytes bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

Bytes Filled(std::size_t size, BYTE value) { return Bytes(size, value); }

Bytes Random(std::size_t size)
{
    std::mt19937 generator(12);
    Bytes bytes(size);
    for (BYTE& b : bytes) b = static_cast<BYTE>(generator());
    return bytes;
}

struct SStreamCase {
    const char* name;
    std::function<Bytes()> bytes;
    std::vector<DWORD> positions;
    std::uint64_t start = 0;  // the end of the leading tags
};

constexpr DWORD L = kFrameLength128k;

const SStreamCase kStreamCases[] = {
    {"Clean", [] { return Frames(10); }, Every(L, 10)},
    {"FromTheAudioStart", [] { return Concat({Filled(100, 0), Frames(4)}); }, Every(L, 4, 100), 100},
    // Version 1 in the fifth header: that frame is lost, the search finds the sixth.
    {"InvalidHeaderMidStream", [] { return WithByte(Frames(10), 4 * L + 1, 0xEB); }, [] {
         std::vector<DWORD> p = Every(L, 10);
         p.erase(p.begin() + 4);
         return p;
     }()},
    {"JunkMidStream", [] { return Concat({Frames(5), Filled(1000, 0), Frames(5)}); }, [] {
         std::vector<DWORD> p = Every(L, 5);
         for (const DWORD q : Every(L, 5, 5 * L + 1000)) p.push_back(q);
         return p;
     }()},
    // A sync word in the junk is no frame: no header follows it.
    {"SyncInJunk", [] { return Concat({Frames(2), Filled(10, 0), Frame(kHeader128k, 300), Frames(2)}); },
     {0, L, 2 * L + 310, 3 * L + 310}},
    // A byte-order mark FF FE reads as a Layer I header; nothing follows it.
    {"ByteOrderMarkBeforeAudio", [] { return Concat({Bytes{0xFF, 0xFE, 0x54, 0x00}, Frames(3)}); }, Every(L, 3, 4)},
    {"XingCountLimits", [] { return Concat({XingFrame("Xing", 1, 5), Frames(10)}); }, Every(L, 5, L)},
    {"XingCountZeroIgnored", [] { return Concat({XingFrame("Xing", 1, 0), Frames(3)}); }, Every(L, 3, L)},
    {"XingCountBeyondInt32Ignored", [] { return Concat({XingFrame("Xing", 1, 0x80000000u), Frames(3)}); }, Every(L, 3, L)},
    {"XingWithoutCount", [] { return Concat({XingFrame("Xing", 6, 2), Frames(3)}); }, Every(L, 3, L)},
    {"InfoFrameIsAudio", [] { return Concat({XingFrame("Info", 1, 2), Frames(3)}); }, Every(L, 4)},
    // The last frame is cut: a frame that follows its predecessor is listed.
    {"CutInTheLastFrame", [] { return Cut(Frames(3), 3 * L - 100); }, Every(L, 3)},
    {"CutInTheLastHeader", [] { return Cut(Frames(3), 2 * L + 2); }, Every(L, 2)},
    {"LoneFrameFollowedByJunk", [] { return Concat({Frames(1), Filled(50, 0)}); }, {}},
    {"SingleFrame", [] { return Frames(1); }, {0}},
    {"FreeFormat", [] { return Concat({Frame(0xFFFB0000, 417), Frame(0xFFFB0000, 417)}); }, {}},
    {"Empty", [] { return Bytes(); }, {}},
    {"AllZero", [] { return Filled(70000, 0); }, {}},
    {"AllFF", [] { return Filled(70000, 0xFF); }, {}},
    {"RandomBytes", [] { return Random(200000); }, {}},
};

class IndexScanStreams : public testing::TestWithParam<std::tuple<SStreamCase, std::size_t>> {};

TEST_P(IndexScanStreams, ListsThePositionsOfTheFrames)
{
    const auto& [c, viewSize] = GetParam();
    const Bytes bytes = c.bytes();
    const SIndexScanResult result = Scan(bytes, viewSize, c.start);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.positions, c.positions);
}

INSTANTIATE_TEST_SUITE_P(Cases, IndexScanStreams,
                         testing::Combine(testing::ValuesIn(kStreamCases), testing::Values(SIZE_MAX, 7, 1)),
                         [](const testing::TestParamInfo<std::tuple<SStreamCase, std::size_t>>& c) {
                             const std::size_t view = std::get<1>(c.param);
                             return std::string(std::get<0>(c.param).name) +
                                    (view == SIZE_MAX ? "" : "_Views" + std::to_string(view));
                         });

TEST(IndexScan, SummaryOfTheFirstFrameAndEveryBitrate)
{
    // 128 kbit/s, then 160 kbit/s (length 522): variable, mean (128 + 160 x 3) / 4.
    Bytes bytes = Frames(1);
    for (int i = 0; i < 3; ++i) Append(bytes, Frame(0xFFFBA000, 522));
    const SIndexScanResult result = Scan(bytes);
    ASSERT_EQ(result.positions.size(), 4u);
    EXPECT_TRUE(result.variableBitrate);
    EXPECT_EQ(result.meanBitrate, 152);
    EXPECT_EQ(result.first.bitrate, 128000);
    EXPECT_EQ(result.channels, 2);
    EXPECT_FALSE(result.singleChannel);
    EXPECT_EQ(result.totalSamples, 4u * 1152);
    EXPECT_EQ(result.lastFrameLength, 522u);

    const SIndexScanResult constant = Scan(Frames(3));
    EXPECT_FALSE(constant.variableBitrate);
    EXPECT_EQ(constant.meanBitrate, 128);
}

TEST(IndexScan, SingleChannelFramesMustStaySingleChannel)
{
    // Mono MPEG 2 at 24 kHz, 64 kbit/s: 192 bytes; a stereo header between is skipped.
    const Bytes mono = Frame(0xFFF384C0, 192);
    const Bytes bytes = Concat({mono, mono, Frame(0xFFF38400, 192), mono, mono});
    const SIndexScanResult result = Scan(bytes);
    EXPECT_EQ(result.positions, (std::vector<DWORD>{0, 192, 576, 768}));
    EXPECT_TRUE(result.singleChannel);
    EXPECT_EQ(result.channels, 1);
    EXPECT_EQ(result.first.version, 2);
}

TEST(IndexScan, TheInconsistentStartBeginsAtTheReadersFirstFrame)
{
    // Frames of another rate (48 kHz) before the first frame the reader chose.
    const Bytes bytes = Concat({Frame(0xFFFB9400, 384), Frame(0xFFFB9400, 384), Frames(3)});
    CMemorySource source(bytes);
    const SIndexScanResult result = ScanIndexFrames(source, SIndexScanRange{0, bytes.size(), 768, true});
    EXPECT_EQ(result.positions, Every(L, 3, 768));
    EXPECT_EQ(result.first.sampleRate, 44100);
}

TEST(IndexScan, SecondAttemptFromTheFirstFrame)
{
    // Nothing from a start past the frames, then the reader's first frame.
    const Bytes bytes = Concat({Filled(500, 0), Frames(3)});
    CMemorySource source(bytes);
    const SIndexScanResult result = ScanIndexFrames(source, SIndexScanRange{bytes.size() - 10, bytes.size(), 500, false});
    EXPECT_EQ(result.positions, Every(L, 3, 500));
}

TEST(IndexScan, StopsAtTheEndOfTheAudio)
{
    Bytes bytes = Frames(4);
    Append(bytes, Bytes(128, 0xFF));  // a trailing tag of sync-like bytes
    CMemorySource source(bytes);
    EXPECT_EQ(ScanIndexFrames(source, SIndexScanRange{0, 4 * L, -1, false}).positions, Every(L, 4));
}

TEST(IndexScan, CancelIsSeenPerFrameAndInTheSearch)
{
    for (const bool inSearch : {false, true}) {
        const Bytes bytes = inSearch ? Filled(1 << 20, 0) : Frames(100);
        CMemorySource source(bytes, 4096);
        source.CancelAfter(inSearch ? 1 : 10);
        const SIndexScanResult result = ScanIndexFrames(source, SIndexScanRange{0, bytes.size(), -1, false});
        EXPECT_TRUE(result.cancelled) << inSearch;
        EXPECT_TRUE(result.positions.empty()) << inSearch;
    }
}

// Every byte of a run of 0xFF is a candidate that fails the match: the search
// still sees the cancel within 64 KiB of it, as it does over bytes it skips.
TEST(IndexScan, CancelIsSeenInARunOfCandidates)
{
    const Bytes bytes = Concat({Frames(2), Filled(1 << 20, 0xFF)});
    CMemorySource source(bytes, 4096);
    source.CancelAfter(3);  // the two frames and the search's start
    const SIndexScanResult result = ScanIndexFrames(source, SIndexScanRange{0, bytes.size(), -1, false});
    EXPECT_TRUE(result.cancelled);
    EXPECT_LE(source.Reached(), 2 * L + (64 << 10) + 4096);
}

// Files made by the encoders: the positions are those ffprobe gives its
// packets, with lame's Info frame first where lame wrote one. A tagged copy
// gives the positions of the encoder's file shifted by its leading tags.
struct SToolCase {
    const char* name;
    const char* command;
    bool infoFrame;  // lame wrote an Info frame, which ffprobe does not list
    const char* tagger = nullptr;  // tags a copy of the encoder's file
};

const SToolCase kToolCases[] = {
    {"LameCbr128", "lame --quiet -b 128 {wav} {out}", true},
    {"LameCbrNoTag", "lame --quiet -t -b 128 {wav} {out}", false},
    {"LameVbrV2", "lame --quiet -V 2 {wav} {out}", false},
    {"LameMono", "lame --quiet -m m -b 64 {wav} {out}", true},
    {"LameMpeg2", "lame --quiet --resample 22.05 -b 64 {wav} {out}", true},
    {"LameMpeg25", "lame --quiet --resample 11.025 -b 32 {wav} {out}", true},
    {"FfmpegLayer2At48k", "ffmpeg -v error -y -i {wav} -ar 48000 -c:a mp2 -b:a 192k -f mp2 {out}", false},
    {"FfmpegLayer2At24k", "ffmpeg -v error -y -i {wav} -ar 24000 -c:a mp2 -b:a 64k -f mp2 {out}", false},
    {"Id3v2AndV1", "lame --quiet -b 128 {wav} {out}", true, "id3v2_v23_and_v1"},
    {"EyeD3Cover", "lame --quiet -V 2 {wav} {out}", false, "eyed3_cover"},
    // ffprobe itself lists two packets in the APE tag of this one.
    {"MutagenV24PaddedAndApe", "lame --quiet -b 128 {wav} {out}", true, "mutagen_v24_ape"},
    {"MutagenV23TitleEndsTheTag", "lame --quiet -b 128 {wav} {out}", true, "mutagen_v23_unpadded"},
    {"MutagenV23TitleOnVbr", "lame --quiet -V 2 {wav} {out}", false, "mutagen_v23_unpadded"},
};

// The encoder's file and the file scanned: the same, or its tagged copy.
class IndexScanToolFiles : public testing::TestWithParam<SToolCase> {
protected:
    void SetUp() override
    {
        const SToolCase& c = GetParam();
        MEVO_SKIP_WITHOUT("sox", "lame", "ffmpeg", "ffprobe");
        if (c.tagger) MEVO_SKIP_WITHOUT_TAGGER(test::Tagger(c.tagger));
        m_encoded = test::ToolMade(std::string(c.name) + ".mp3", c.command);
        ASSERT_FALSE(m_encoded.empty());
        m_file = c.tagger ? test::TaggedCopy(m_encoded, test::Tagger(c.tagger)) : m_encoded;
        ASSERT_FALSE(m_file.empty());
        m_bytes = test::ReadBytes(m_file);
        m_range = ExamineAudioRange(test::WidePath(m_file));
    }

    SIndexScanResult ScanFile()
    {
        CMemorySource source(m_bytes);
        return ScanIndexFrames(source, m_range);
    }

    std::filesystem::path m_encoded;
    std::filesystem::path m_file;
    Bytes m_bytes;
    SIndexScanRange m_range;
};

TEST_P(IndexScanToolFiles, PositionsAreThoseOfFfprobe)
{
    const SToolCase& c = GetParam();
    const DWORD shift = static_cast<DWORD>(m_range.audioStart);
    EXPECT_EQ(shift > 0, c.tagger != nullptr);
    EXPECT_EQ(m_range.audioEnd - m_range.audioStart, std::filesystem::file_size(m_encoded));
    std::vector<DWORD> expected = ProbedPositions(m_encoded);
    ASSERT_FALSE(expected.empty());
    for (DWORD& position : expected) position += shift;
    if (c.infoFrame) expected.insert(expected.begin(), shift);
    EXPECT_EQ(ScanFile().positions, expected);
    // The reader's first frame moves with the audio, never into the tag.
    const SIndexScanRange encoded = ExamineAudioRange(test::WidePath(m_encoded));
    ASSERT_GE(encoded.firstFrame, 0);
    EXPECT_EQ(m_range.firstFrame, encoded.firstFrame + shift);
    EXPECT_EQ(m_range.startInconsistent, encoded.startInconsistent);
}

// The index of the scan, as the indexer writes it, is one the decoder takes,
// and a tagged copy decodes to the very PCM of the encoder's file.
TEST_P(IndexScanToolFiles, TheDecoderPlaysTheIndex)
{
    const test::CTempDir dir;
    const auto decode = [&](const std::filesystem::path& file, const Bytes& bytes, const SIndexScanRange& range) {
        CMemorySource source(bytes);
        const SIndexScanResult scan = ScanIndexFrames(source, range);
        EXPECT_FALSE(scan.positions.empty());
        FileInformation examined;
        EXPECT_EQ(GetFileInformation(file.string(), examined), ERROR_SUCCESS);
        const std::string index = dir.File(file.filename().string() + ".mvm");
        EXPECT_EQ(CFrameIndexFile::Write(index, file.string(), examined, IndexFormatOf(scan),
                                         static_cast<DWORD>(scan.positions.size()), scan.positions.data()),
                  S_OK);
        const auto decoder = test::NewDecoder();
        const CBstr indexPath(index), sourcePath(file.string());
        EXPECT_EQ(decoder->SetIndexFile(indexPath.Get(), sourcePath.Get()), S_OK);
        const Bytes pcm = test::DecodeTimes(decoder.Get(), bytes, 0, -1);
        EXPECT_EQ(pcm.size(), scan.totalSamples * static_cast<std::uint64_t>(scan.channels) * 2);
        return pcm;
    };
    const Bytes pcm = decode(m_file, m_bytes, m_range);
    EXPECT_FALSE(pcm.empty());
    if (GetParam().tagger) {
        EXPECT_EQ(pcm, decode(m_encoded, test::ReadBytes(m_encoded), ExamineAudioRange(test::WidePath(m_encoded))));
    }
}

INSTANTIATE_TEST_SUITE_P(Encoders, IndexScanToolFiles, testing::ValuesIn(kToolCases),
                         [](const testing::TestParamInfo<SToolCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace mevo

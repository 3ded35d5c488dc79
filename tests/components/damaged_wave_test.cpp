// Files the parser must open despite oddities, recordings cut short, and
// damaged files it must refuse without reading past them.
#include "components/media_file_parser.h"

#include "test_files.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace mevo::test;
using Bytes = std::vector<BYTE>;

// For files that start like a WAV, RF64 or Wave64 file but break its rules; kNotWave is for those
// whose start is not recognized, the empty file included.
constexpr HRESULT kDamaged = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
constexpr HRESULT kNotWave = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);

// The array reference takes exactly four characters and the terminator, so an id of the wrong
// length does not compile. With pad false, an odd body is not followed by its fill byte.
Bytes Chunk(const char (&id)[5], const Bytes& body, bool pad = true)
{
    Bytes out;
    AppendChunk(out, id, body, pad);
    return out;
}
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes Fmt16() { return Chunk("fmt ", PcmFormatBody(2, 44100, 16)); }
Bytes Data(std::size_t n) { return Chunk("data", PatternBytes(n)); }
// 444 bytes: the 12-byte RIFF header, 24 of fmt, 8 of data header and 400 of samples, which are
// 100 stereo frames. The offsets in the tables below count on this layout.
Bytes Good() { return RiffFile(Fmt16() + Data(400)); }
Bytes Cut(Bytes b, std::size_t n)
{
    // Meant for shortening: an n above the size would append zeros instead.
    b.resize(n);
    return b;
}
Bytes Patched32(Bytes b, std::size_t at, std::uint32_t v)
{
    // Overwrites four bytes in place, lowest first. There is no bounds check, so at + 3 must lie
    // inside the buffer.
    for (int i = 0; i < 4; ++i) b[at + i] = BYTE(v >> (8 * i));
    return b;
}
// Replaces one 16-bit field of the fmt body and leaves the rest valid: offset 2 is the channel
// count and 12 the block align. FmtWith(12, 3) stores the bytes 3 and 0.
Bytes FmtWith(std::size_t at, std::uint32_t v16)
{
    Bytes body = PcmFormatBody(2, 44100, 16);
    body[at] = BYTE(v16);
    body[at + 1] = BYTE(v16 >> 8);
    return RiffFile(Chunk("fmt ", body) + Data(400));
}
Bytes Wave64()
{
    CTempDir dir;
    WriteSndfile(dir.File("a.w64"), SF_FORMAT_W64 | SF_FORMAT_PCM_16, 2, 44100, PatternBytes(400));
    // The limit of 65536 is far above the file's size, so the whole file is read before the
    // directory object goes out of scope.
    return ReadBytes(dir.File("a.w64"), 0, 1 << 16);
}

Bytes Rf64(const char (&magic)[5])
{
    CTempDir dir;
    WriteSndfile(dir.File("a.wav"), SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 2, 44100, PatternBytes(400));
    Bytes b = ReadBytes(dir.File("a.wav"), 0, 1 << 16);
    // Swaps only the four magic bytes, without the terminator, so RF64 and BW64 files are tested
    // with otherwise equal content.
    std::copy(magic, magic + 4, b.begin());
    return b;
}

struct LayoutCase {
    const char* name;
    // A function and not the bytes, so that a case's file is built when its test runs and not
    // while the table is initialized.
    std::function<Bytes()> make;
    HRESULT expected;
};

// Patch offsets count from the file start. In a RIFF file 4 is the RIFF size, 8 the form type, 16
// the fmt size and 40 the size of a chunk right after fmt (12 + 24 + 4). In Wave64 the first chunk
// starts at 40 (16 + 8 + 16) and its 64-bit size follows a 16-byte id, at 56. A size of 10 there
// is below the 24 bytes of the chunk's own header, and 0x10 in the upper half adds 64 GiB.
const LayoutCase kCases[] = {
    {"good", Good, S_OK},
    {"list_chunk_of_odd_size_before_fmt", [] { return RiffFile(Chunk("LIST", PatternBytes(5)) + Fmt16() + Data(400)); }, S_OK},
    {"fmt_after_data", [] { return RiffFile(Data(400) + Fmt16()); }, S_OK},
    {"odd_data_at_end_without_pad",
     [] { return RiffFile(Chunk("fmt ", PcmFormatBody(1, 8000, 8)) + Chunk("data", PatternBytes(401), false)); }, S_OK},
    {"tag_appended_after_data", [] { return Good() + Bytes{'I', 'D', '3', 3, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}; }, S_OK},
    {"riff_size_wrong", [] { return Patched32(Good(), 4, 0xFFFFFFFF); }, S_OK},
    {"wave64", Wave64, S_OK},
    {"rf64", [] { return Rf64("RF64"); }, S_OK},
    {"bw64", [] { return Rf64("BW64"); }, S_OK},

    {"empty_file", [] { return Bytes{}; }, kNotWave},
    {"not_riff", [] { return Bytes{'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0, 0xFF, 0xFB}; }, kNotWave},
    {"riff_but_not_wave", [] { return Patched32(Good(), 8, 0x20495641); }, kNotWave},  // "AVI "

    {"truncated_header", [] { return Cut(Good(), 10); }, kDamaged},
    {"truncated_in_fmt", [] { return Cut(Good(), 12 + 8 + 10); }, kDamaged},
    {"fmt_size_past_end", [] { return Patched32(Good(), 16, 0x7FFFFFFF); }, kDamaged},
    {"cut_in_data_before_fmt", [] { return Cut(RiffFile(Data(400) + Fmt16()), 12 + 8 + 200); }, kDamaged},
    {"list_size_crosses_data",
     [] { return Patched32(RiffFile(Fmt16() + Chunk("LIST", PatternBytes(8)) + Data(400)), 40, 0x7FFFFFFF); },
     kDamaged},
    {"odd_chunk_without_pad", [] { return RiffFile(Chunk("LIST", PatternBytes(3), false) + Fmt16() + Data(400)); }, kDamaged},
    {"no_fmt", [] { return RiffFile(Data(400)); }, kDamaged},
    {"no_data", [] { return RiffFile(Fmt16()); }, kDamaged},
    {"fmt_too_short", [] { return RiffFile(Chunk("fmt ", Cut(PcmFormatBody(2, 44100, 16), 12)) + Data(400)); }, kDamaged},
    {"zero_channels", [] { return FmtWith(2, 0); }, kDamaged},
    {"zero_block_align", [] { return FmtWith(12, 0); }, kDamaged},
    {"block_align_splits_samples", [] { return FmtWith(12, 3); }, kDamaged},
    {"rf64_without_ds64", [] { Bytes b = Good(); b[0] = 'R', b[1] = 'F', b[2] = '6', b[3] = '4'; return b; }, kDamaged},
    {"wave64_truncated_header", [] { return Cut(Wave64(), 30); }, kDamaged},
    {"wave64_chunk_smaller_than_its_header", [] { Bytes b = Wave64(); return Patched32(b, 40 + 16, 10); }, kDamaged},
    {"wave64_chunk_size_past_end", [] { Bytes b = Wave64(); return Patched32(b, 40 + 16 + 4, 0x10); }, kDamaged},
};

class Layouts : public testing::TestWithParam<LayoutCase> {};

TEST_P(Layouts, OpenAnswers)
{
    CTempDir dir;
    std::string path = dir.File("case.wav");
    WriteBytes(path, GetParam().make());

    ComPtr<IMediaFileParser> parser;
    // Creates the class directly, without the registry or the module.
    ASSERT_EQ(mevo::CreateComObject<CMediaFileParser>(nullptr, IID_IMediaFileParser,
                                                      reinterpret_cast<void**>(&parser)),
              S_OK);
    mevo::CBstr bstr(path);
    EXPECT_EQ(parser->Open(bstr.Get()), GetParam().expected);
    LONG count = -1;
    // A refused Open must leave the parser as if nothing had been opened, so queries are denied
    // and not answered from a half-read header.
    EXPECT_EQ(parser->GetChunkCount(0, &count), GetParam().expected == S_OK ? S_OK : E_ACCESSDENIED);
    if (GetParam().expected == S_OK) {
        ParsedStream stream;
        EXPECT_EQ(ParseStream(path, stream), S_OK);
        EXPECT_FALSE(stream.data.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Parser, Layouts, testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Recordings whose data chunk the end of the file cut short, and data sizes
// a streaming writer left open: the data runs as far as whole frames go.
constexpr std::size_t kDataSizeAt = 12 + 8 + 16 + 4;  // in Good()

struct CutShortCase {
    const char* name;
    std::function<Bytes()> make;
    // What GetDataExtent should answer, which is not always the size field: an open size of 0 or
    // 0xFFFFFFFF is reported as the 400 bytes found, while 0xFFFFFFF0 counts as a real size and is
    // given back.
    std::uint64_t announced;
    // Data bytes in the file, a broken last frame included.
    std::uint64_t present;
};

// Cutting 101 bytes off the 444 leaves 343, and less the 44 header bytes that is 299, or 74 whole
// frames and 3 spare bytes. Cutting 100 leaves 300, exactly 75 frames. A cut at kDataSizeAt + 4
// keeps the headers alone. Stray bytes of a following chunk header are not counted as data.
const CutShortCase kCutShort[] = {
    {"complete", Good, 400, 400},
    {"cut_inside_a_frame", [] { return Cut(Good(), Good().size() - 101); }, 400, 299},
    {"cut_on_a_frame", [] { return Cut(Good(), Good().size() - 100); }, 400, 300},
    {"cut_inside_the_next_chunk_header",
     [] { return Cut(RiffFile(Fmt16() + Data(400) + Chunk("LIST", PatternBytes(20))), Good().size() + 3); }, 400, 400},
    {"size_past_the_end", [] { return Patched32(Good(), kDataSizeAt, 0xFFFFFFF0); }, 0xFFFFFFF0, 400},
    {"size_0_streamed", [] { return Patched32(Good(), kDataSizeAt, 0); }, 400, 400},
    {"size_all_ones_streamed", [] { return Patched32(Good(), kDataSizeAt, 0xFFFFFFFF); }, 400, 400},
    {"size_0_nothing_after", [] { return RiffFile(Fmt16() + Chunk("data", {})); }, 0, 0},
    {"header_only_announcing_400", [] { return Cut(Good(), kDataSizeAt + 4); }, 400, 0},
    {"rf64_cut", [] { Bytes b = Rf64("RF64"); return Cut(b, b.size() - 101); }, 400, 299},
    {"wave64_cut", [] { Bytes b = Wave64(); return Cut(b, b.size() - 101); }, 400, 299},
};

class CutShort : public testing::TestWithParam<CutShortCase> {};

TEST_P(CutShort, HoldsTheWholeFramesPresent)
{
    CTempDir dir;
    std::string path = dir.File("case.wav");
    WriteBytes(path, GetParam().make());

    ComPtr<IMediaFileParser> parser;
    ASSERT_EQ(mevo::CreateComObject<CMediaFileParser>(nullptr, IID_IMediaFileParser,
                                                      reinterpret_cast<void**>(&parser)),
              S_OK);
    ComPtr<IMediaDataExtent> extent;
    ASSERT_EQ(parser->QueryInterface(IID_IMediaDataExtent, reinterpret_cast<void**>(&extent)), S_OK);
    ULONGLONG announced = 1, present = 1;
    EXPECT_EQ(extent->GetDataExtent(&announced, &present), E_ACCESSDENIED);
    // The pointer check comes before the check for an open file, so even an unopened parser
    // answers E_POINTER.
    EXPECT_EQ(extent->GetDataExtent(nullptr, &present), E_POINTER);

    mevo::CBstr bstr(path);
    ASSERT_EQ(parser->Open(bstr.Get()), S_OK);
    ASSERT_EQ(extent->GetDataExtent(&announced, &present), S_OK);
    EXPECT_EQ(announced, GetParam().announced);
    EXPECT_EQ(present, GetParam().present);

    // The chunks hold the leading whole frames (4 bytes each), the pattern
    // bytes as written.
    ParsedStream stream;
    ASSERT_EQ(ParseStream(path, stream), S_OK);
    Bytes expected = PatternBytes(400);
    // Integer division drops the broken frame: 299 / 4 * 4 = 296.
    expected.resize(GetParam().present / 4 * 4);
    EXPECT_EQ(stream.data, expected);
}

INSTANTIATE_TEST_SUITE_P(Parser, CutShort, testing::ValuesIn(kCutShort),
                         [](const auto& param) { return std::string(param.param.name); });

// What a streaming writer leaves: ffmpeg writing into a pipe cannot go
// back to its header, so the sizes stay open; every sample is still read,
// as ffmpeg itself decodes them.
TEST(CutShort, StreamedByFfmpegIntoAPipe)
{
    if (!HaveTool("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
    CTempDir dir;
    const std::string path = dir.File("streamed.wav");
    int status = 0;
    CommandOutput("ffmpeg -v error -f lavfi -i sine=f=440:d=0.25:r=8000 -ac 2 -f wav pipe: > '" + path + "'", status);
    ASSERT_EQ(status, 0);
    const Bytes head = ReadBytes(path, 0, 8);
    // Guards the premise: if ffmpeg filled in the RIFF size, the test would pass without having
    // tried an open one.
    ASSERT_EQ(Bytes(head.begin() + 4, head.end()), (Bytes{0xFF, 0xFF, 0xFF, 0xFF})) << "no longer an open size";

    ParsedStream stream;
    ASSERT_EQ(ParseStream(path, stream), S_OK);
    // 0.25 s at 8000 Hz is 2000 frames of 4 bytes.
    EXPECT_EQ(stream.data.size(), 2000u * 4);
    // The raw s16le output has no header, so it compares directly with the parsed data. Comparing
    // inside EXPECT_TRUE keeps the bytes out of the failure message.
    EXPECT_TRUE(stream.data == CommandOutput("ffmpeg -v error -i '" + path + "' -f s16le -", status));
}

}  // namespace

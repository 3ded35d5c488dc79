/*
 * Writes wave files into a temporary directory, through libsndfile or field by field, and compares
 * what the parser reports with what was written. The format cases go through ParseStream, which
 * gathers format, chunk figures and sample bytes in one ParsedStream. The other tests call the COM
 * interface directly, to reach size queries, error codes and the chunk table. There a parser from
 * NewParser must open a file first: before that, and after a failed open, chunk queries give
 * E_ACCESSDENIED.
 */
#include "components/media_file_parser.h"

#include "test_files.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using mevo::test::CTempDir;
using mevo::test::ParsedStream;

// EXPECT_EQ rather than ASSERT_EQ, because the ASSERT macros return without a value and so do not
// compile in a function that returns one. A failure is recorded and the test goes on with whatever
// pointer it got.
ComPtr<IMediaFileParser> NewParser()
{
    ComPtr<IMediaFileParser> parser;
    EXPECT_EQ(mevo::CreateComObject<CMediaFileParser>(nullptr, IID_IMediaFileParser,
                                                      reinterpret_cast<void**>(&parser)),
              S_OK);
    return parser;
}

// One row of the format table. The name serves as file name and as test name suffix, so it must be
// unique and hold only letters, digits and underscores.
struct FormatCase {
    const char* name;
    int sfFormat;
    int channels;
    WORD tag;  // what the parser reports
    WORD bits;
    const char* magic;  // the container's first four bytes
};

// The extensible rows expect the plain PCM or float tag: the parser is to resolve the subformat,
// not to pass WAVE_FORMAT_EXTENSIBLE on.
const FormatCase kFormats[] = {
    {"pcm8_mono", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, WAVE_FORMAT_PCM, 8, "RIFF"},
    {"pcm16_stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, WAVE_FORMAT_PCM, 16, "RIFF"},
    {"pcm24_stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, WAVE_FORMAT_PCM, 24, "RIFF"},
    {"pcm32_mono", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 1, WAVE_FORMAT_PCM, 32, "RIFF"},
    {"float_stereo", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, WAVE_FORMAT_IEEE_FLOAT, 32, "RIFF"},
    {"alaw_mono", SF_FORMAT_WAV | SF_FORMAT_ALAW, 1, WAVE_FORMAT_ALAW, 8, "RIFF"},
    {"mulaw_stereo", SF_FORMAT_WAV | SF_FORMAT_ULAW, 2, WAVE_FORMAT_MULAW, 8, "RIFF"},
    {"extensible_pcm24", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 2, WAVE_FORMAT_PCM, 24, "RIFF"},
    {"extensible_float", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 1, WAVE_FORMAT_IEEE_FLOAT, 32, "RIFF"},
    {"extensible_six_channels", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 6, WAVE_FORMAT_PCM, 16, "RIFF"},
    {"rf64_pcm16", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 2, WAVE_FORMAT_PCM, 16, "RF64"},
    {"w64_pcm16", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 2, WAVE_FORMAT_PCM, 16, "riff"},
    {"w64_float", SF_FORMAT_W64 | SF_FORMAT_FLOAT, 1, WAVE_FORMAT_IEEE_FLOAT, 32, "riff"},
};

class WaveFormats : public testing::TestWithParam<FormatCase> {};

// Every supported container and sample type: the format as the converter
// takes it, and chunks that hold exactly the sample bytes that were written.
TEST_P(WaveFormats, ReportsFormatAndSampleBytes)
{
    const FormatCase& c = GetParam();
    CTempDir dir;
    std::string path = dir.File(std::string(c.name) + ".wav");
    // Taken from the expected bits, which are whole bytes in every row: 24-bit stereo gives 2 * 3
    // = 6.
    std::size_t frameBytes = std::size_t(c.channels) * (c.bits / 8);
    // With an odd frame count the one-byte mono cases have 1001 data bytes. RIFF pads such a chunk
    // to an even length, and the pad byte must not turn up as a sample.
    std::vector<BYTE> samples = mevo::test::PatternBytes(1001 * frameBytes);
    mevo::test::WriteSndfile(path, c.sfFormat, c.channels, 44100, samples);
    // Makes sure that the writer produced the container this case is about, so that an RF64 case
    // cannot pass on a plain RIFF file. The range of four leaves out the string's terminator.
    ASSERT_EQ(mevo::test::ReadBytes(path, 0, 4), std::vector<BYTE>(c.magic, c.magic + 4));

    ParsedStream stream;
    ASSERT_EQ(mevo::test::ParseStream(path, stream), S_OK);
    // Together with cbSize 0 below, this requires the bare 18-byte record for the extensible files
    // too, with nothing of their longer header left over.
    EXPECT_EQ(stream.format.size(), sizeof(WAVEFORMATEX));
    EXPECT_EQ(stream.wfx.wFormatTag, c.tag);
    EXPECT_EQ(stream.wfx.nChannels, c.channels);
    EXPECT_EQ(stream.wfx.nSamplesPerSec, 44100u);
    EXPECT_EQ(stream.wfx.wBitsPerSample, c.bits);
    EXPECT_EQ(stream.wfx.nBlockAlign, frameBytes);
    EXPECT_EQ(stream.wfx.nAvgBytesPerSec, 44100u * frameBytes);
    EXPECT_EQ(stream.wfx.cbSize, 0);
    // The largest case is six channels of 16 bits, 1001 * 12 = 12012 bytes, far below the chunk
    // limit.
    EXPECT_EQ(stream.chunkCount, 1);
    EXPECT_TRUE(stream.data == samples);
}

INSTANTIATE_TEST_SUITE_P(Parser, WaveFormats, testing::ValuesIn(kFormats),
                         [](const auto& param) { return std::string(param.param.name); });

// Long data is cut into chunks of whole frames of at most 1 MiB, which the
// chunk table and the stream header describe alike.
TEST(Parser, SplitsLongDataIntoWholeFrameChunks)
{
    CTempDir dir;
    std::string path = dir.File("long.wav");
    // 1,800,006 bytes need two chunks of at most 1 MiB. The limit is no multiple of the 6-byte
    // frame (1,048,576 = 174,762 * 6 + 4), so a cut right at the limit would split a frame.
    std::vector<BYTE> samples = mevo::test::PatternBytes(6 * 300001);  // 24-bit stereo, 1.7 MB
    mevo::test::WriteSndfile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 48000, samples);

    ParsedStream stream;
    ASSERT_EQ(mevo::test::ParseStream(path, stream), S_OK);
    EXPECT_EQ(stream.chunkCount, 2);
    EXPECT_LE(stream.largestChunk, CMediaFileParser::kMaxChunkBytes);
    EXPECT_TRUE(stream.data == samples);

    ComPtr<IMediaFileParser> parser = NewParser();
    mevo::CBstr bstr(path);
    ASSERT_EQ(parser->Open(bstr.Get()), S_OK);
    ComPtr<IMediaChunkTable> table;
    ASSERT_EQ(ComPtr<IMediaFileParser>(parser).As(table), S_OK);
    MediaChunkRecord records[2];
    DWORD frames[2];
    // A request for one record is refused when the stream has two chunks; only the exact count is
    // filled in.
    EXPECT_EQ(table->FillChunkTable(0, 0, 1, records, frames), E_INVALIDARG);
    ASSERT_EQ(table->FillChunkTable(0, 0, 2, records, frames), S_OK);
    for (LONG i = 0; i < 2; ++i) {
        // The high half starts at 1 so that a GetChunk that leaves it unwritten is noticed: in a
        // file this small the table's high half is 0.
        DWORD high = 1, low = 0, size = 0;
        ASSERT_EQ(parser->GetChunk(0, i, &high, &low, &size), S_OK);
        EXPECT_EQ(records[i].dwPositionLow, low);
        EXPECT_EQ(records[i].dwPositionHigh, high);
        EXPECT_EQ(records[i].dwSize, size);
        EXPECT_EQ(frames[i], size / 6);
    }
    // The division drops partial frames, so the sum is right only if both chunks end on a frame
    // boundary. A cut at exactly 1 MiB would give 174,762 + 125,238 = 300,000.
    EXPECT_EQ(frames[0] + frames[1], 300001u);

    LONG size = 0;
    // First call without a buffer to learn the size, second call with one.
    ASSERT_EQ(parser->GetStreamHeader(0, nullptr, 0, &size, 0, 0), S_OK);
    ASSERT_EQ(size, LONG(sizeof(MediaStreamHeader)));
    MediaStreamHeader header{};
    ASSERT_EQ(parser->GetStreamHeader(0, reinterpret_cast<BYTE*>(&header), size, &size, 0, 0), S_OK);
    EXPECT_EQ(std::memcmp(&header.fccType, "auds", 4), 0);
    // Scale is the frame size and rate the bytes per second, so rate / scale = 288,000 / 6 =
    // 48,000 frames per second, and the length counts frames.
    EXPECT_EQ(header.dwScale, 6u);
    EXPECT_EQ(header.dwRate, 48000u * 6);
    EXPECT_EQ(header.dwLength, 300001u);
    EXPECT_EQ(header.dwSuggestedBufferSize, records[0].dwSize);
}

// A compressed stream keeps its extra format bytes; a caller with room for
// the base record only still gets it whole.
TEST(Parser, FormatQueriesAndOutOfRangeRequests)
{
    CTempDir dir;
    std::string path = dir.File("mp3.wav");
    // A format record built field by field: 16 bytes of base fields, 2 for the extra size and 12
    // extra bytes, 30 in all.
    std::vector<BYTE> fmt;
    mevo::test::Append16(fmt, WAVE_FORMAT_MPEGLAYER3);
    mevo::test::Append16(fmt, 2);
    mevo::test::Append32(fmt, 44100);
    mevo::test::Append32(fmt, 16000);
    // Block size 1 and no bit depth, so the parser cannot derive a frame size from the sample
    // format; any byte count is a whole number of blocks.
    mevo::test::Append16(fmt, 1);
    mevo::test::Append16(fmt, 0);
    mevo::test::Append16(fmt, 12);
    for (int i = 0; i < 12; ++i) fmt.push_back(BYTE(i + 1));
    std::vector<BYTE> chunks;
    mevo::test::AppendChunk(chunks, "fmt ", fmt);
    mevo::test::AppendChunk(chunks, "data", mevo::test::PatternBytes(417));
    mevo::test::WriteBytes(path, mevo::test::RiffFile(chunks));

    ComPtr<IMediaFileParser> parser = NewParser();
    LONG count = -1;
    // Nothing has been opened yet, so the queries are refused.
    EXPECT_EQ(parser->GetChunkCount(0, &count), E_ACCESSDENIED);
    EXPECT_EQ(parser->GetStreamCount(&count), E_ACCESSDENIED);
    mevo::CBstr bstr(path);
    ASSERT_EQ(parser->OpenAudioStream(bstr.Get()), S_OK);

    LONG size = 0;
    ASSERT_EQ(parser->GetStreamFormat(0, nullptr, 0, &size), S_OK);
    EXPECT_EQ(size, 30);
    BYTE base[18] = {};
    // Room for 18 bytes is accepted although the whole format has 30, and the size comes back as
    // the bytes delivered.
    ASSERT_EQ(parser->GetStreamFormat(0, base, 18, &size), S_OK);
    EXPECT_EQ(size, 18);
    EXPECT_EQ(base[0] | base[1] << 8, WAVE_FORMAT_MPEGLAYER3);
    // The size pointer is required even when no buffer is given.
    EXPECT_EQ(parser->GetStreamFormat(0, nullptr, 0, nullptr), E_POINTER);
    EXPECT_EQ(parser->GetStreamFormat(1, base, 18, &size), E_INVALIDARG);

    EXPECT_EQ(parser->GetDecodedStreamCount(&count), S_OK);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(parser->GetChunkCount(0, &count), S_OK);
    EXPECT_EQ(count, 1);
    DWORD high = 0, low = 0, bytes = 0;
    // The only valid chunk index is 0; the next one up and a negative one are both refused.
    EXPECT_EQ(parser->GetChunk(0, 1, &high, &low, &bytes), E_INVALIDARG);
    EXPECT_EQ(parser->GetChunk(0, -1, &high, &low, &bytes), E_INVALIDARG);
    ASSERT_EQ(parser->GetCodedChunk(0, 0, &high, &low, &bytes), S_OK);
    EXPECT_EQ(bytes, 417u);
    // The position is a file offset: 12 bytes of RIFF header, the fmt chunk's 8-byte header and
    // 30-byte body, then the data chunk's header, 58 in all.
    EXPECT_EQ(low, 12u + 8 + 30 + 8);

    ComPtr<IUnknown> decoder;
    EXPECT_EQ(parser->QueryInterface(IID_IMediaChunkDecoder, reinterpret_cast<void**>(&decoder)), E_NOINTERFACE);
    EXPECT_EQ(parser->Reserved13(), E_NOTIMPL);
}

// A header-only file is a stream without chunks, which callers read as "no
// usable audio"; a failed reopen leaves the parser closed.
TEST(Parser, EmptyStreamAndFailedReopen)
{
    CTempDir dir;
    std::string empty = dir.File("empty.wav");
    mevo::test::WriteSndfile(empty, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, {});
    ComPtr<IMediaFileParser> parser = NewParser();
    mevo::CBstr bstr(empty);
    ASSERT_EQ(parser->Open(bstr.Get()), S_OK);
    // Starts at -1, so that the expected 0 and 1 cannot come from an unwritten variable.
    LONG count = -1;
    ASSERT_EQ(parser->GetStreamCount(&count), S_OK);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(parser->GetChunkCount(0, &count), S_OK);
    EXPECT_EQ(count, 0);

    mevo::CBstr missing(dir.File("missing.wav"));
    EXPECT_EQ(parser->Open(missing.Get()), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // The empty file opened before is gone too: a failed open does not fall back to the earlier
    // file.
    EXPECT_EQ(parser->GetChunkCount(0, &count), E_ACCESSDENIED);
}

}  // namespace

// The parser's second open (OpenAudioStream) on compressed WAVs made by
// ffmpeg: MS and IMA ADPCM and MP3 in RIFF, RF64 and Wave64. The format is
// the file's own record with its extra bytes, and the chunks are exactly
// the data ffmpeg reads as packets, in place; nothing decodes them.
#include "components/media_file_parser.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace {

using mevo::test::CTempDir;

struct StoredCase {
    const char* name;
    const char* codec;      // ffmpeg's encoder
    const char* container;  // ffmpeg's output options
    WORD tag;
    WORD extraBytes;
};

const StoredCase kStored[] = {
    {"ms_adpcm_riff", "adpcm_ms", "-f wav", WAVE_FORMAT_ADPCM, 32},
    {"ms_adpcm_rf64", "adpcm_ms", "-f wav -rf64 always", WAVE_FORMAT_ADPCM, 32},
    {"ms_adpcm_w64", "adpcm_ms", "-f w64", WAVE_FORMAT_ADPCM, 32},
    {"ima_adpcm_riff", "adpcm_ima_wav", "-f wav", WAVE_FORMAT_IMA_ADPCM, 2},
    {"ima_adpcm_rf64", "adpcm_ima_wav", "-f wav -rf64 always", WAVE_FORMAT_IMA_ADPCM, 2},
    {"ima_adpcm_w64", "adpcm_ima_wav", "-f w64", WAVE_FORMAT_IMA_ADPCM, 2},
    {"mp3_riff", "libmp3lame", "-f wav", WAVE_FORMAT_MPEGLAYER3, 12},
    {"mp3_rf64", "libmp3lame", "-f wav -rf64 always", WAVE_FORMAT_MPEGLAYER3, 12},
    {"mp3_w64", "libmp3lame", "-f w64", WAVE_FORMAT_MPEGLAYER3, 12},
};

// The stream's packets as ffmpeg's demuxer reads them: where the first one
// starts and how many bytes they hold.
struct PacketSpan {
    std::uint64_t first = 0;
    std::uint64_t bytes = 0;
};

PacketSpan Packets(const std::string& path)
{
    int status = 0;
    std::vector<BYTE> out = mevo::test::CommandOutput(
        "ffprobe -v error -select_streams a:0 -show_entries packet=pos,size -of default=nw=1 '" + path + "'", status);
    EXPECT_EQ(status, 0);
    PacketSpan span;
    bool seen = false;
    std::istringstream lines(std::string(out.begin(), out.end()));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("pos=", 0) == 0 && !seen) {
            span.first = std::stoull(line.substr(4));
            seen = true;
        } else if (line.rfind("size=", 0) == 0) {
            span.bytes += std::stoull(line.substr(5));
        }
    }
    return span;
}

class StoredView : public testing::TestWithParam<StoredCase> {};

TEST_P(StoredView, PassesTheRecordAndDataThrough)
{
    if (!mevo::test::HaveTool("ffmpeg") || !mevo::test::HaveTool("ffprobe")) GTEST_SKIP() << "needs ffmpeg";
    const StoredCase& c = GetParam();
    CTempDir dir;
    const std::string path = dir.File(std::string(c.name) + ".bin");
    const std::string make = "ffmpeg -v error -f lavfi -i sine=f=440:d=0.5:r=22050 -ac 2 -c:a " +
                             std::string(c.codec) + " " + c.container + " '" + path + "' 2>&1";
    int status = 0;
    mevo::test::CommandOutput(make, status);
    if (status != 0) GTEST_SKIP() << "this ffmpeg cannot run: " << make;

    ComPtr<IMediaFileParser> parser;
    ASSERT_EQ(mevo::CreateComObject<CMediaFileParser>(nullptr, IID_IMediaFileParser,
                                                      reinterpret_cast<void**>(&parser)),
              S_OK);
    mevo::CBstr bstr(path);
    ASSERT_EQ(parser->OpenAudioStream(bstr.Get()), S_OK);

    // The record: the file's own bytes, extra bytes included.
    LONG size = 0;
    ASSERT_EQ(parser->GetStreamFormat(0, nullptr, 0, &size), S_OK);
    ASSERT_EQ(size, LONG(sizeof(WAVEFORMATEX) + c.extraBytes));
    std::vector<BYTE> format(static_cast<std::size_t>(size));
    ASSERT_EQ(parser->GetStreamFormat(0, format.data(), size, &size), S_OK);
    WAVEFORMATEX wfx;
    std::memcpy(&wfx, format.data(), sizeof wfx);
    EXPECT_EQ(wfx.wFormatTag, c.tag);
    EXPECT_EQ(wfx.nChannels, 2);
    EXPECT_EQ(wfx.nSamplesPerSec, 22050u);
    EXPECT_EQ(wfx.cbSize, c.extraBytes);
    const std::vector<BYTE> file = mevo::test::ReadBytes(path, 0, 1 << 20);
    EXPECT_NE(std::search(file.begin(), file.end(), format.begin(), format.end()), file.end())
        << "the record is not the file's own";

    LONG decoded = -1;
    ASSERT_EQ(parser->GetDecodedStreamCount(&decoded), S_OK);
    EXPECT_EQ(decoded, 0);
    ComPtr<IUnknown> decoder;
    EXPECT_EQ(parser->QueryInterface(IID_IMediaChunkDecoder, reinterpret_cast<void**>(&decoder)), E_NOINTERFACE);

    // The chunks: one run of whole blocks from the first packet on, as many
    // bytes as ffmpeg reads, the same bytes.
    const PacketSpan packets = Packets(path);
    LONG chunks = 0;
    ASSERT_EQ(parser->GetChunkCount(0, &chunks), S_OK);
    ASSERT_GE(chunks, 1);
    std::uint64_t next = packets.first;
    std::vector<BYTE> data;
    for (LONG i = 0; i < chunks; ++i) {
        DWORD high = 0, low = 0, bytes = 0;
        ASSERT_EQ(parser->GetChunk(0, i, &high, &low, &bytes), S_OK);
        EXPECT_EQ(std::uint64_t{high} << 32 | low, next) << "chunk " << i;
        // MPEG audio's nBlockAlign is no frame size: its data is one run.
        if (c.tag != WAVE_FORMAT_MPEGLAYER3) {
            EXPECT_EQ(bytes % wfx.nBlockAlign, 0u);
        }
        next += bytes;
        const std::vector<BYTE> chunk = mevo::test::ReadBytes(path, std::uint64_t{high} << 32 | low, bytes);
        data.insert(data.end(), chunk.begin(), chunk.end());
    }
    EXPECT_EQ(next - packets.first, packets.bytes);
    std::vector<BYTE> copied =
        mevo::test::CommandOutput("ffmpeg -v error -i '" + path + "' -map 0:a -c copy -f data -", status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(data == copied);
}

INSTANTIATE_TEST_SUITE_P(Parser, StoredView, testing::ValuesIn(kStored),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace

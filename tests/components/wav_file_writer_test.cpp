#include "components/media_file_parser.h"
#include "components/wav_file_writer.h"

#include "test_files.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using mevo::test::CTempDir;
using mevo::test::ParsedStream;

ComPtr<IWavFileWriter> NewWriter()
{
    ComPtr<IWavFileWriter> writer;
    EXPECT_EQ(mevo::CreateComObject<CWavFileWriter>(nullptr, IID_IWavFileWriter, reinterpret_cast<void**>(&writer)),
              S_OK);
    return writer;
}

WAVEFORMATEX Format(WORD tag, WORD channels, DWORD rate, WORD bits)
{
    WORD align = static_cast<WORD>(channels * bits / 8);
    return WAVEFORMATEX{tag, channels, rate, rate * align, align, bits, 0};
}

// Extensible record with a standard subformat: the tag in its first field.
std::vector<BYTE> Extensible(WORD tag, WORD channels, DWORD rate, WORD bits)
{
    WAVEFORMATEX base = Format(WAVE_FORMAT_EXTENSIBLE, channels, rate, bits);
    base.cbSize = 22;
    std::vector<BYTE> out(40);
    std::memcpy(out.data(), &base, sizeof base);
    out[18] = BYTE(bits);  // valid bits
    const BYTE tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    out[24] = BYTE(tag);
    out[25] = BYTE(tag >> 8);
    std::memcpy(out.data() + 28, tail, sizeof tail);
    return out;
}

HRESULT OpenWith(IWavFileWriter* writer, const std::string& path, const WAVEFORMATEX& wfx, LONG size = 18)
{
    mevo::CBstr bstr(path);
    return writer->Open(bstr.Get(), reinterpret_cast<const BYTE*>(&wfx), size);
}

struct RoundTripCase {
    const char* name;
    std::vector<BYTE> format;
};

std::vector<BYTE> Bytes(const WAVEFORMATEX& wfx)
{
    return std::vector<BYTE>(reinterpret_cast<const BYTE*>(&wfx), reinterpret_cast<const BYTE*>(&wfx) + 18);
}

const RoundTripCase kRoundTrips[] = {
    {"pcm8_mono", Bytes(Format(WAVE_FORMAT_PCM, 1, 8000, 8))},
    {"pcm16_stereo", Bytes(Format(WAVE_FORMAT_PCM, 2, 44100, 16))},
    {"pcm24_stereo", Bytes(Format(WAVE_FORMAT_PCM, 2, 96000, 24))},
    {"pcm32_mono", Bytes(Format(WAVE_FORMAT_PCM, 1, 48000, 32))},
    {"float_stereo", Bytes(Format(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32))},
    {"alaw_mono", Bytes(Format(WAVE_FORMAT_ALAW, 1, 8000, 8))},
    {"mulaw_stereo", Bytes(Format(WAVE_FORMAT_MULAW, 2, 8000, 8))},
    {"extensible_pcm24", Extensible(WAVE_FORMAT_PCM, 2, 48000, 24)},
};

class WriterRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Blocks of 7 bytes split frames everywhere; the file must still hold the
// samples in order, and libsndfile must read its header as we meant it.
TEST_P(WriterRoundTrip, ParsesBackTheSameSamples)
{
    const std::vector<BYTE>& format = GetParam().format;
    WAVEFORMATEX wfx;
    std::memcpy(&wfx, format.data(), sizeof wfx);
    std::vector<BYTE> samples = mevo::test::PatternBytes(std::size_t(wfx.nBlockAlign) * 5000);

    CTempDir dir;
    std::string path = dir.File("out.wav");
    ComPtr<IWavFileWriter> writer = NewWriter();
    mevo::CBstr bstr(path);
    ASSERT_EQ(writer->Open(bstr.Get(), format.data(), LONG(format.size())), S_OK);
    for (std::size_t at = 0; at < samples.size(); at += 7)
        ASSERT_EQ(writer->Write(samples.data() + at, LONG(std::min<std::size_t>(7, samples.size() - at))), S_OK);
    ASSERT_EQ(writer->Close(), S_OK);
    EXPECT_EQ(writer->Close(), S_FALSE);

    ParsedStream stream;
    ASSERT_EQ(mevo::test::ParseStream(path, stream), S_OK);
    EXPECT_EQ(stream.wfx.nChannels, wfx.nChannels);
    EXPECT_EQ(stream.wfx.nSamplesPerSec, wfx.nSamplesPerSec);
    EXPECT_EQ(stream.wfx.wBitsPerSample, wfx.wBitsPerSample);
    EXPECT_TRUE(stream.data == samples);
    EXPECT_EQ(mevo::test::ReadBytes(path, 0, 4), (std::vector<BYTE>{'R', 'I', 'F', 'F'}));

    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.frames, 5000);
    sf_close(file);
}

INSTANTIATE_TEST_SUITE_P(Writer, WriterRoundTrip, testing::ValuesIn(kRoundTrips),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(Writer, RefusesWhatWavCannotHoldAndCallsOutOfOrder)
{
    CTempDir dir;
    ComPtr<IWavFileWriter> writer = NewWriter();
    BYTE block[4] = {};
    EXPECT_EQ(writer->Write(block, 4), E_ACCESSDENIED);
    EXPECT_EQ(writer->Close(), S_FALSE);
    EXPECT_EQ(OpenWith(writer.Get(), dir.File("a.wav"), Format(WAVE_FORMAT_PCM, 2, 44100, 12)), E_INVALIDARG);
    EXPECT_EQ(OpenWith(writer.Get(), dir.File("a.wav"), Format(WAVE_FORMAT_MPEGLAYER3, 2, 44100, 0)), E_INVALIDARG);
    EXPECT_EQ(OpenWith(writer.Get(), dir.File("a.wav"), Format(WAVE_FORMAT_PCM, 0, 44100, 16)), E_INVALIDARG);
    EXPECT_EQ(OpenWith(writer.Get(), dir.File("a.wav"), Format(WAVE_FORMAT_PCM, 2, 44100, 16), 14), E_INVALIDARG);
    EXPECT_EQ(writer->Open(nullptr, nullptr, 18), E_POINTER);
    EXPECT_EQ(OpenWith(writer.Get(), dir.File("no/such/dir/a.wav"), Format(WAVE_FORMAT_PCM, 2, 44100, 16)),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(writer->SetDataRate(-1), E_INVALIDARG);
    EXPECT_EQ(writer->Reserved1(), E_NOTIMPL);
}

// A write that the file system stops half way (here: the file-size limit)
// fails, and the file it leaves behind is still a valid WAV holding the
// whole frames that reached it.
TEST(Writer, HeaderIsValidAfterAWriteFailedHalfWay)
{
    CTempDir dir;
    std::string path = dir.File("cut.wav");
    std::vector<BYTE> samples = mevo::test::PatternBytes(400000);
    ComPtr<IWavFileWriter> writer = NewWriter();
    ASSERT_EQ(OpenWith(writer.Get(), path, Format(WAVE_FORMAT_PCM, 2, 44100, 24)), S_OK);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 100001;  // not on a frame boundary
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    HRESULT hr = writer->Write(samples.data(), LONG(samples.size()));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    EXPECT_EQ(writer->Close(), S_OK);

    ParsedStream stream;
    ASSERT_EQ(mevo::test::ParseStream(path, stream), S_OK);
    ASSERT_GT(stream.data.size(), 90000u);
    EXPECT_EQ(stream.data.size() % 6, 0u);
    EXPECT_TRUE(std::equal(stream.data.begin(), stream.data.end(), samples.begin()));
}

// The limit paces writing by sleeping; a new rate wakes a sleeping writer.
TEST(Writer, DataRateLimitPacesAndCanBeLifted)
{
    CTempDir dir;
    ComPtr<IWavFileWriter> writer = NewWriter();
    ASSERT_EQ(OpenWith(writer.Get(), dir.File("paced.wav"), Format(WAVE_FORMAT_PCM, 2, 44100, 16)), S_OK);
    ASSERT_EQ(writer->SetDataRate(400), S_OK);
    std::vector<BYTE> block(40 * 1024);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 2; ++i) ASSERT_EQ(writer->Write(block.data(), LONG(block.size())), S_OK);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(180));  // 80 KiB at 400 KiB/s

    ASSERT_EQ(writer->SetDataRate(1), S_OK);  // this block alone would take 40 s
    std::thread lift([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        writer->SetDataRate(0);
    });
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(writer->Write(block.data(), LONG(block.size())), S_OK);
    lift.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(writer->Close(), S_OK);
}

// Beyond 4 GiB of data the file becomes RF64. Writes 4 GiB: MEVO_LONG_TESTS=1.
TEST(Writer, SwitchesToRf64Beyond4GiB)
{
    if (!std::getenv("MEVO_LONG_TESTS")) GTEST_SKIP() << "set MEVO_LONG_TESTS=1 to write a 4 GiB file";
    CTempDir dir;
    std::string path = dir.File("big.wav");
    ComPtr<IWavFileWriter> writer = NewWriter();
    ASSERT_EQ(OpenWith(writer.Get(), path, Format(WAVE_FORMAT_PCM, 2, 48000, 16)), S_OK);
    std::vector<BYTE> block(1 << 24);
    std::uint64_t total = (std::uint64_t{4} << 30) + block.size();
    for (std::uint64_t written = 0; written < total; written += block.size())
        ASSERT_EQ(writer->Write(block.data(), LONG(block.size())), S_OK);
    ASSERT_EQ(writer->Close(), S_OK);
    EXPECT_EQ(mevo::test::ReadBytes(path, 0, 4), (std::vector<BYTE>{'R', 'F', '6', '4'}));

    ComPtr<IMediaFileParser> parser;
    ASSERT_EQ(mevo::CreateComObject<CMediaFileParser>(nullptr, IID_IMediaFileParser,
                                                      reinterpret_cast<void**>(&parser)),
              S_OK);
    mevo::CBstr bstr(path);
    ASSERT_EQ(parser->Open(bstr.Get()), S_OK);
    LONG chunks = 0;
    ASSERT_EQ(parser->GetChunkCount(0, &chunks), S_OK);
    EXPECT_EQ(std::uint64_t(chunks), total / CMediaFileParser::kMaxChunkBytes);
}

}  // namespace

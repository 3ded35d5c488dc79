/*
 * Checks the WAV writer byte by byte and through independent readers. Most tests open a writer on
 * a format record, write pattern samples and close it, then compare the file with the samples that
 * went in; the sizes in a seekable file's header are settled only at Close. Headers for small
 * files are compared with hex text, while sizes past 32 bits are checked on a header built in
 * memory and, on request, on a real file. The remaining tests cover descriptors, refused calls, a
 * write cut short and the rate limit. Readers that are not installed are left out of the
 * comparison.
 */
#include "components/media_file_parser.h"
#include "components/wav_file_writer.h"
#include "components/wave/wav_header.h"

#include "test_files.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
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
    // Stereo 24-bit gives 2 * 24 / 8 = 6. Nothing is validated here, so the refusal tests can
    // build records such as 12-bit stereo, with an align of 3.
    WORD align = static_cast<WORD>(channels * bits / 8);
    return WAVEFORMATEX{tag, channels, rate, rate * align, align, bits, 0};
}

// Extensible record with a standard subformat: the tag in its first field.
std::vector<BYTE> Extensible(WORD tag, WORD channels, DWORD rate, WORD bits)
{
    // The outer tag is the extensible one; the caller's tag goes into the subformat at offset 24.
    WAVEFORMATEX base = Format(WAVE_FORMAT_EXTENSIBLE, channels, rate, bits);
    // 22 bytes follow the 18-byte WAVEFORMATEX, which makes the 40 allocated below.
    base.cbSize = 22;
    std::vector<BYTE> out(40);
    std::memcpy(out.data(), &base, sizeof base);
    // Only the low byte needs setting, as the vector starts out zeroed; the channel mask at offset
    // 20 stays zero for the same reason.
    out[18] = BYTE(bits);  // valid bits
    const BYTE tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    out[24] = BYTE(tag);
    out[25] = BYTE(tag >> 8);
    std::memcpy(out.data() + 28, tail, sizeof tail);
    return out;
}

// size is what the writer is told the record holds, so a test can announce fewer bytes than wfx
// has.
HRESULT OpenWith(IWavFileWriter* writer, const std::string& path, const WAVEFORMATEX& wfx, LONG size = 18)
{
    mevo::CBstr bstr(path);
    return writer->Open(bstr.Get(), reinterpret_cast<const BYTE*>(&wfx), size);
}

// A size of 16 drops cbSize and gives the short PCM form of the record.
std::vector<BYTE> Bytes(const WAVEFORMATEX& wfx, std::size_t size = 18)
{
    return std::vector<BYTE>(reinterpret_cast<const BYTE*>(&wfx), reinterpret_cast<const BYTE*>(&wfx) + size);
}

// "52 49 ..." as bytes; spaces are ignored.
std::vector<BYTE> Hex(const std::string& text)
{
    std::vector<BYTE> out;
    std::string digits;
    for (char c : text)
        if (c != ' ') digits += c;
    // Two digits make one byte, and an odd digit at the end would be dropped.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(BYTE(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// Pattern samples that decode and encode back to themselves in every
// reader: floats on a 24-bit grid within full scale, and mu-law without its
// second zero.
std::vector<BYTE> Samples(const std::vector<BYTE>& format, std::size_t frames)
{
    WAVEFORMATEX wfx;
    // Only 16 bytes are copied because the record may be that short; cbSize is left unset and must
    // not be read here.
    std::memcpy(&wfx, format.data(), 16);
    std::vector<BYTE> samples = mevo::test::PatternBytes(std::size_t(wfx.nBlockAlign) * frames);
    const bool extensible = wfx.wFormatTag == WAVE_FORMAT_EXTENSIBLE;
    // For an extensible record the real encoding is in bytes 24 and 25, low byte first.
    const WORD tag = extensible ? WORD(format[24] | format[25] << 8) : wfx.wFormatTag;
    if (tag == WAVE_FORMAT_IEEE_FLOAT && wfx.wBitsPerSample == 32) {
        for (std::size_t at = 0; at + 4 <= samples.size(); at += 4) {
            std::int32_t bits = 0;
            std::memcpy(&bits, samples.data() + at, 4);
            // Dividing by 256 leaves 24 significant bits, which a float holds exactly, and the
            // second division scales them to -1.0 up to just under 1.0. For example, bits
            // 0x40000000 becomes 4194304 / 8388608 = 0.5.
            const float value = float(bits / 256) / 8388608.0f;  // 24-bit steps, as sox keeps them
            std::memcpy(samples.data() + at, &value, 4);
        }
    }
    // Both codes decode to zero in mu-law, so a reader that decodes and encodes again could give
    // back only one of them.
    if (tag == WAVE_FORMAT_MULAW) std::replace(samples.begin(), samples.end(), BYTE(0x7F), BYTE(0xFF));
    return samples;
}

// Writes frames sample frames through the writer in 7-byte blocks, which
// split frames everywhere.
std::vector<BYTE> WriteFile(IWavFileWriter* writer, const std::string& path, const std::vector<BYTE>& format,
                            std::size_t frames)
{
    // These samples are also the return value, since they are what a reader has to find in the
    // file.
    std::vector<BYTE> samples = Samples(format, frames);
    mevo::CBstr bstr(path);
    EXPECT_EQ(writer->Open(bstr.Get(), format.data(), LONG(format.size())), S_OK);
    // The last block is shorter where needed: 5001 frames of 4 bytes are 20004 bytes, or 2857
    // blocks of 7 and one of 5.
    for (std::size_t at = 0; at < samples.size(); at += 7)
        EXPECT_EQ(writer->Write(samples.data() + at, LONG(std::min<std::size_t>(7, samples.size() - at))), S_OK);
    EXPECT_EQ(writer->Close(), S_OK);
    return samples;
}

// The size 0x1c is 28, matching the 56 zero digits. With its 8-byte chunk header the JUNK takes 36
// bytes, exactly what a ds64 chunk without a table needs, so one can replace the other without
// moving the samples.
const std::string kJunk = "4a554e4b 1c000000" + std::string(56, '0');  // room for ds64

// The header texts are for exactly three frames. In the first case the data is 3 * 4 = 12 bytes
// and the RIFF size is 4 + 36 + 24 + 8 + 12 = 84, or 0x54. With 8-bit mono it is 4 + 36 + 24 + 8 +
// 3 + 1 = 76, or 0x4c, where the last 1 is the pad byte.
struct HeaderCase {
    const char* name;
    std::vector<BYTE> format;
    std::string header;  // everything before the samples, in hex
};

// The fmt chunk is the record as given, fact follows only where the format
// is not PCM, and odd data ends in a pad byte that the RIFF size counts.
const HeaderCase kHeaders[] = {
    {"pcm16_stereo_16_byte_record", Bytes(Format(WAVE_FORMAT_PCM, 2, 44100, 16), 16),
     "52494646 54000000 57415645" + kJunk + "666d7420 10000000 0100 0200 44ac0000 10b10200 0400 1000" +
         "64617461 0c000000"},
    {"pcm24_stereo_18_byte_record", Bytes(Format(WAVE_FORMAT_PCM, 2, 48000, 24)),
     "52494646 5c000000 57415645" + kJunk + "666d7420 12000000 0100 0200 80bb0000 00650400 0600 1800 0000" +
         "64617461 12000000"},
    {"pcm8_mono_odd_data", Bytes(Format(WAVE_FORMAT_PCM, 1, 8000, 8), 16),
     "52494646 4c000000 57415645" + kJunk + "666d7420 10000000 0100 0100 401f0000 401f0000 0100 0800" +
         "64617461 03000000"},
    {"float_mono", Bytes(Format(WAVE_FORMAT_IEEE_FLOAT, 1, 48000, 32)),
     "52494646 62000000 57415645" + kJunk + "666d7420 12000000 0300 0100 80bb0000 00ee0200 0400 2000 0000" +
         "66616374 04000000 03000000 64617461 0c000000"},
    {"mulaw_mono_odd_data", Bytes(Format(WAVE_FORMAT_MULAW, 1, 8000, 8)),
     "52494646 5a000000 57415645" + kJunk + "666d7420 12000000 0700 0100 401f0000 401f0000 0100 0800 0000" +
         "66616374 04000000 03000000 64617461 03000000"},
    {"alaw_stereo", Bytes(Format(WAVE_FORMAT_ALAW, 2, 8000, 8)),
     "52494646 5c000000 57415645" + kJunk + "666d7420 12000000 0600 0200 401f0000 803e0000 0200 0800 0000" +
         "66616374 04000000 03000000 64617461 06000000"},
    {"extensible_pcm24", Extensible(WAVE_FORMAT_PCM, 2, 48000, 24),
     "52494646 72000000 57415645" + kJunk + "666d7420 28000000 feff 0200 80bb0000 00650400 0600 1800 1600" +
         "1800 00000000 01000000 00001000 800000aa 00389b71 64617461 12000000"},
    {"extensible_float", Extensible(WAVE_FORMAT_IEEE_FLOAT, 1, 48000, 32),
     "52494646 78000000 57415645" + kJunk + "666d7420 28000000 feff 0100 80bb0000 00ee0200 0400 2000 1600" +
         "2000 00000000 03000000 00001000 800000aa 00389b71 66616374 04000000 03000000 64617461 0c000000"},
};

class WriterHeaders : public testing::TestWithParam<HeaderCase> {};

// Three frames keep the data size odd for one-byte frames, which brings out the pad byte.
TEST_P(WriterHeaders, HoldTheRecordAsGiven)
{
    CTempDir dir;
    std::string path = dir.File("out.wav");
    ComPtr<IWavFileWriter> writer = NewWriter();
    std::vector<BYTE> samples = WriteFile(writer.Get(), path, GetParam().format, 3);
    std::vector<BYTE> header = Hex(GetParam().header);
    std::vector<BYTE> expected = header;
    expected.insert(expected.end(), samples.begin(), samples.end());
    if (samples.size() & 1) expected.push_back(0);
    // The read asks for far more than the file should hold, so stray bytes after the samples would
    // fail the comparison too.
    EXPECT_EQ(mevo::test::ReadBytes(path, 0, 1 << 16), expected);
}

INSTANTIATE_TEST_SUITE_P(Writer, WriterHeaders, testing::ValuesIn(kHeaders),
                         [](const auto& param) { return std::string(param.param.name); });

// The samples each reader gives back: raw bytes in the file's own encoding.
std::vector<BYTE> ReadWithSndfile(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // An empty result makes the caller's comparison fail, so an unreadable file is still reported.
    if (!file) return {};
    std::vector<BYTE> out(840 * 1024);  // whole frames of every size, as sf_read_raw asks
    // The buffer's 860160 bytes are more than the largest case, 5001 frames of 8 bytes, needs; the
    // count returned trims it to what was read.
    out.resize(std::size_t(sf_read_raw(file, out.data(), sf_count_t(out.size()))));
    sf_close(file);
    return out;
}
std::vector<BYTE> ReadWithTool(const std::string& command)
{
    int status = 0;
    std::vector<BYTE> out = mevo::test::CommandOutput(command, status);
    // The command is printed on failure, and its output still goes back to be compared.
    EXPECT_EQ(status, 0) << command;
    return out;
}

struct ReaderCase {
    const char* name;
    std::vector<BYTE> format;
    bool pythonWave;  // Python's wave module reads only tag 1
};

const ReaderCase kReaders[] = {
    {"pcm8_mono", Bytes(Format(WAVE_FORMAT_PCM, 1, 8000, 8)), true},
    {"pcm16_stereo", Bytes(Format(WAVE_FORMAT_PCM, 2, 44100, 16)), true},
    {"pcm16_stereo_16_byte_record", Bytes(Format(WAVE_FORMAT_PCM, 2, 44100, 16), 16), true},
    {"pcm24_stereo", Bytes(Format(WAVE_FORMAT_PCM, 2, 96000, 24)), true},
    {"pcm32_mono", Bytes(Format(WAVE_FORMAT_PCM, 1, 48000, 32)), true},
    {"float_stereo", Bytes(Format(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32)), false},
    {"alaw_mono", Bytes(Format(WAVE_FORMAT_ALAW, 1, 8000, 8)), false},
    {"mulaw_stereo", Bytes(Format(WAVE_FORMAT_MULAW, 2, 8000, 8)), false},
    {"extensible_pcm24", Extensible(WAVE_FORMAT_PCM, 2, 48000, 24), false},
};

class WriterReaders : public testing::TestWithParam<ReaderCase> {};

// Every output opens in libsndfile, ffprobe/ffmpeg, sox, Python's wave and
// our parser, with the same samples.
TEST_P(WriterReaders, ReadBackTheSameSamples)
{
    CTempDir dir;
    std::string path = dir.File("out.wav");
    ComPtr<IWavFileWriter> writer = NewWriter();
    // An odd frame count gives the mono 8-bit files an odd data size, so a reader that took the
    // pad byte for a sample would return one byte too many.
    const std::vector<BYTE> samples = WriteFile(writer.Get(), path, GetParam().format, 5001);

    ParsedStream stream;
    // The parser goes first and with ASSERT, because stream.data means nothing if parsing failed.
    ASSERT_EQ(mevo::test::ParseStream(path, stream), S_OK);
    EXPECT_TRUE(stream.data == samples);
    EXPECT_TRUE(ReadWithSndfile(path) == samples) << "libsndfile";
    const std::string quoted = "'" + path + "'";
    if (mevo::test::HaveTool("ffmpeg")) {
        // Stream copy passes the packets on undecoded, so this compares the stored bytes
        // themselves.
        EXPECT_TRUE(ReadWithTool("ffmpeg -v error -i " + quoted + " -map 0:a -c copy -f data -") == samples)
            << "ffmpeg";
        int status = 0;
        // For these files the stream's time base is one sample frame, so the duration is the frame
        // count.
        std::vector<BYTE> frames = mevo::test::CommandOutput(
            "ffprobe -v error -count_frames -show_entries stream=duration_ts -of csv=p=0 " + quoted, status);
        EXPECT_EQ(std::string(frames.begin(), frames.end()), "5001\n") << "ffprobe";
    }
    if (mevo::test::HaveTool("sox")) {
        // Raw output keeps the input's encoding, but sox converts samples through its own form on
        // the way, hence the limits that Samples puts on float and mu-law values.
        EXPECT_TRUE(ReadWithTool("sox " + quoted + " -t raw -") == samples) << "sox";
    }
    // The flag is false for float, A-law, mu-law and extensible records.
    if (GetParam().pythonWave && mevo::test::HaveTool("python3")) {
        EXPECT_TRUE(ReadWithTool("python3 -c 'import sys, wave; w = wave.open(sys.argv[1]); "
                                 "sys.stdout.buffer.write(w.readframes(w.getnframes()))' " +
                                 quoted) == samples)
            << "Python's wave";
    }
}

INSTANTIATE_TEST_SUITE_P(Writer, WriterReaders, testing::ValuesIn(kReaders),
                         [](const auto& param) { return std::string(param.param.name); });

// Sizes past 32 bits turn the reserved JUNK into ds64 and the file into
// RF64; a size of all ones, which means "open", goes there too.
TEST(Writer, HeaderOutgrowing32BitsIsRf64)
{
    const std::vector<BYTE> record = Extensible(WAVE_FORMAT_IEEE_FLOAT, 1, 48000, 32);
    std::string why;
    const auto format = mevo::components::AcceptWriterFormat(record.data(), record.size(), why);
    ASSERT_TRUE(format);
    const std::uint64_t data = (std::uint64_t{5} << 30) + 4;  // 5 GiB and one float
    // Building the header alone tests sizes past 4 GiB without writing such a file.
    std::vector<BYTE> header = mevo::components::WavHeader(*format, true, data);
    // A RIFF size leaves out the first eight bytes. The header here is 12 + 36 + 48 + 12 + 8 = 116
    // bytes, so the size is 108 more than the data.
    const std::uint64_t riff = header.size() - 8 + data;
    EXPECT_EQ(std::vector<BYTE>(header.begin(), header.begin() + 20),
              Hex("52463634 ffffffff 57415645 64733634 1c000000"));
    // Copies eight bytes because the offsets need not be aligned for a 64-bit read; the values
    // come out right on a little-endian host.
    auto word64 = [&](std::size_t at) {
        std::uint64_t v = 0;
        std::memcpy(&v, header.data() + at, 8);
        return v;
    };
    // The ds64 body starts at 20, after the 12-byte RIFF header and the 8-byte chunk header, and
    // holds the RIFF size, data size and frame count in that order.
    EXPECT_EQ(word64(20), riff);
    EXPECT_EQ(word64(28), data);
    EXPECT_EQ(word64(36), data / 4);
    // The table length has only four bytes; the mask removes the start of the fmt chunk that
    // follows it.
    EXPECT_EQ(word64(44) & 0xFFFFFFFF, 0u);  // no table
    const std::vector<BYTE> tail(header.end() - 20, header.end());
    // The last 20 bytes are the 12-byte fact chunk and the data chunk's header. Their 32-bit
    // counts are all ones because the real values are in ds64.
    EXPECT_EQ(tail, Hex("66616374 04000000 ffffffff 64617461 ffffffff"));

    // A RIFF size just below all ones keeps RIFF and the JUNK.
    header = mevo::components::WavHeader(*format, true, std::uint64_t{0xFFFFFFFF} - header.size());
    // Before any pad byte the RIFF size here is header.size() - 8 + 0xFFFFFFFF - header.size() =
    // 0xFFFFFFF7.
    EXPECT_EQ(std::string(header.begin(), header.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(header.begin() + 12, header.begin() + 16), "JUNK");
    // Eight more bytes of data bring the size to 0xFFFFFFFF. It would still fit in 32 bits, but it
    // could not be told from an open size.
    header = mevo::components::WavHeader(*format, true, std::uint64_t{0xFFFFFFFF} - header.size() + 8);
    EXPECT_EQ(std::string(header.begin(), header.begin() + 4), "RF64");
}

// Into a descriptor that cannot seek (a pipe): the header says "to the end"
// and readers take every sample; the caller's descriptor stays its own.
// One that can seek is finished as a file is.
TEST(Writer, WritesIntoDescriptors)
{
    CTempDir dir;
    const std::vector<BYTE> format = Bytes(Format(WAVE_FORMAT_PCM, 2, 44100, 16));
    const std::vector<BYTE> samples = Samples(format, 3001);
    ComPtr<IWavFileWriter> writer = NewWriter();
    ComPtr<IWavDescriptorTarget> target;
    // Both interfaces belong to one object: target opens the output, and writer then writes to it
    // and closes it.
    ASSERT_EQ(writer->QueryInterface(IID_IWavDescriptorTarget, reinterpret_cast<void**>(&target)), S_OK);
    EXPECT_EQ(target->OpenDescriptor(-1, format.data(), LONG(format.size())), E_INVALIDARG);
    // A missing record is refused even though the descriptor number itself is acceptable.
    EXPECT_EQ(target->OpenDescriptor(0, nullptr, 18), E_POINTER);

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::vector<BYTE> streamed;
    // The reader has to run before the first write, since a pipe holds a limited amount and a
    // writer with nobody reading would block. It stops at end of file, which comes only once the
    // write end is closed.
    std::thread reader([&] {
        BYTE buffer[4096];
        for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
            streamed.insert(streamed.end(), buffer, buffer + n);
    });
    ASSERT_EQ(target->OpenDescriptor(ends[1], format.data(), LONG(format.size())), S_OK);
    ASSERT_EQ(writer->Write(samples.data(), LONG(samples.size())), S_OK);
    ASSERT_EQ(writer->Close(), S_OK);
    // Closing succeeds only if the writer left the descriptor open. It also ends the reader's
    // loop, so it must come before the join, and streamed may be compared only after that.
    EXPECT_EQ(::close(ends[1]), 0) << "the caller's descriptor is still open";
    reader.join();
    ::close(ends[0]);

    // No JUNK is reserved, as a header already sent down a pipe cannot be rewritten. Both sizes
    // are all ones, and the samples start at byte 46.
    std::vector<BYTE> expected = Hex("52494646 ffffffff 57415645 666d7420 12000000 0100 0200 44ac0000 10b10200 "
                                     "0400 1000 0000 64617461 ffffffff");
    expected.insert(expected.end(), samples.begin(), samples.end());
    EXPECT_EQ(streamed, expected);
    const std::string path = dir.File("streamed.wav");
    mevo::test::WriteBytes(path, streamed);
    ParsedStream stream;
    ASSERT_EQ(mevo::test::ParseStream(path, stream), S_OK);
    EXPECT_TRUE(stream.data == samples);
    EXPECT_TRUE(ReadWithSndfile(path) == samples) << "libsndfile";
    if (mevo::test::HaveTool("sox")) {
        // Standard input has no file name to tell the type from, so it is given with -t wav.
        EXPECT_TRUE(ReadWithTool("sox -t wav - -t raw - < '" + path + "'") == samples) << "sox";
    }

    const std::string file = dir.File("seekable.wav");
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(target->OpenDescriptor(fd, format.data(), LONG(format.size())), S_OK);
    ASSERT_EQ(writer->Write(samples.data(), LONG(samples.size())), S_OK);
    // Close goes back to fill in the sizes here, which the check of the first eight bytes relies
    // on.
    ASSERT_EQ(writer->Close(), S_OK);
    EXPECT_EQ(::close(fd), 0);
    std::vector<BYTE> riff = Hex("52494646");
    // RIFF header, JUNK, 18-byte fmt record with its chunk header, data header and samples, less
    // the first eight bytes: 82 + 12004 - 8 = 12078.
    mevo::test::Append32(riff, std::uint32_t(12 + 36 + 26 + 8 + samples.size() - 8));
    EXPECT_EQ(mevo::test::ReadBytes(file, 0, 8), riff);
    EXPECT_TRUE(ReadWithSndfile(file) == samples);

    // Opened for appending, as a shell's >> does: its writes go to the end,
    // so the sizes stay open rather than a header be appended.
    const std::string appended = dir.File("appended.wav");
    const int appending = ::open(appended.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(appending, 0);
    ASSERT_EQ(target->OpenDescriptor(appending, format.data(), LONG(format.size())), S_OK);
    ASSERT_EQ(writer->Write(samples.data(), LONG(samples.size())), S_OK);
    ASSERT_EQ(writer->Close(), S_OK);
    EXPECT_EQ(::close(appending), 0);
    // The same bytes as the pipe received, so being able to seek is not enough for the writer to
    // reserve JUNK and patch sizes.
    EXPECT_EQ(mevo::test::ReadBytes(appended, 0, 1 << 20), expected);
}

TEST(Writer, RefusesWhatWavCannotHoldAndCallsOutOfOrder)
{
    CTempDir dir;
    // One writer takes all these calls, and none of them leaves a file open.
    ComPtr<IWavFileWriter> writer = NewWriter();
    BYTE block[4] = {};
    EXPECT_EQ(writer->Write(block, 4), E_ACCESSDENIED);
    // S_FALSE is a success code: closing with nothing open is harmless but can be told from a real
    // close.
    EXPECT_EQ(writer->Close(), S_FALSE);
    EXPECT_EQ(OpenWith(writer.Get(), dir.File("a.wav"), Format(WAVE_FORMAT_PCM, 2, 44100, 12)), E_INVALIDARG);
    EXPECT_EQ(OpenWith(writer.Get(), dir.File("a.wav"), Format(WAVE_FORMAT_MPEGLAYER3, 2, 44100, 0)), E_INVALIDARG);
    EXPECT_EQ(OpenWith(writer.Get(), dir.File("a.wav"), Format(WAVE_FORMAT_PCM, 0, 44100, 16)), E_INVALIDARG);
    // 14 bytes end before the bits per sample, and 16 is the shortest record the other tests use.
    EXPECT_EQ(OpenWith(writer.Get(), dir.File("a.wav"), Format(WAVE_FORMAT_PCM, 2, 44100, 16), 14), E_INVALIDARG);
    EXPECT_EQ(writer->Open(nullptr, nullptr, 18), E_POINTER);
    // The writer does not create missing directories, and the system's error comes back as an
    // HRESULT.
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
    // 400000 is no multiple of the 6-byte frame, and it is well above the limit set below.
    std::vector<BYTE> samples = mevo::test::PatternBytes(400000);
    ComPtr<IWavFileWriter> writer = NewWriter();
    ASSERT_EQ(OpenWith(writer.Get(), path, Format(WAVE_FORMAT_PCM, 2, 44100, 24)), S_OK);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The signal's default action ends the process; when it is ignored, the write that hits the
    // limit returns an error.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered, because an unprivileged process may raise that again up to
    // the unchanged hard limit.
    rlimit limited = saved;
    // After the 82-byte header there is room for 99919 bytes of samples: 16653 whole frames and
    // one byte over.
    limited.rlim_cur = 100001;  // not on a frame boundary
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    HRESULT hr = writer->Write(samples.data(), LONG(samples.size()));
    // The limit goes back before anything is checked or closed, so neither Close nor the test's
    // own output runs into it. The signal handler follows once the limit can no longer be hit.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    // Close succeeds after the failed write and leaves sizes that cover whole frames only.
    EXPECT_EQ(writer->Close(), S_OK);

    ParsedStream stream;
    ASSERT_EQ(mevo::test::ParseStream(path, stream), S_OK);
    ASSERT_GT(stream.data.size(), 90000u);
    EXPECT_EQ(stream.data.size() % 6, 0u);
    // What survived must be the beginning of the input, with nothing missing or repeated.
    EXPECT_TRUE(std::equal(stream.data.begin(), stream.data.end(), samples.begin()));
}

// The limit paces writing by sleeping; a new rate wakes a sleeping writer.
TEST(Writer, DataRateLimitPacesAndCanBeLifted)
{
    CTempDir dir;
    ComPtr<IWavFileWriter> writer = NewWriter();
    ASSERT_EQ(OpenWith(writer.Get(), dir.File("paced.wav"), Format(WAVE_FORMAT_PCM, 2, 44100, 16)), S_OK);
    // The rate is in KiB per second.
    ASSERT_EQ(writer->SetDataRate(400), S_OK);
    std::vector<BYTE> block(40 * 1024);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 2; ++i) ASSERT_EQ(writer->Write(block.data(), LONG(block.size())), S_OK);
    // The 80 KiB should take 200 ms, and the bound leaves 20 ms of slack.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(180));  // 80 KiB at 400 KiB/s

    ASSERT_EQ(writer->SetDataRate(1), S_OK);  // this block alone would take 40 s
    // The new rate arrives from a second thread while Write is asleep, so SetDataRate must not
    // wait for Write to finish. Zero removes the limit.
    std::thread lift([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        writer->SetDataRate(0);
    });
    start = std::chrono::steady_clock::now();
    // EXPECT and not ASSERT: returning here with the thread unjoined would end the whole test
    // program.
    EXPECT_EQ(writer->Write(block.data(), LONG(block.size())), S_OK);
    lift.join();
    // Half of the 40 s that the old rate would need, so passing shows the sleep was cut short even
    // on a slow machine.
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
    // 4 GiB plus one block of 16 MiB, written as 257 equal blocks of zeros.
    std::uint64_t total = (std::uint64_t{4} << 30) + block.size();
    for (std::uint64_t written = 0; written < total; written += block.size())
        ASSERT_EQ(writer->Write(block.data(), LONG(block.size())), S_OK);
    // The header can turn into RF64 only once the final size is known, so the tags are read after
    // Close.
    ASSERT_EQ(writer->Close(), S_OK);
    EXPECT_EQ(mevo::test::ReadBytes(path, 0, 4), (std::vector<BYTE>{'R', 'F', '6', '4'}));
    EXPECT_EQ(mevo::test::ReadBytes(path, 12, 4), (std::vector<BYTE>{'d', 's', '6', '4'}));
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << "libsndfile";
    // Frames are 4 bytes, which gives 1077936128. A reader that used only the low 32 bits of the
    // data size would see a single block.
    EXPECT_EQ(std::uint64_t(info.frames), total / 4);
    sf_close(file);

    ComPtr<IMediaFileParser> parser;
    ASSERT_EQ(mevo::CreateComObject<CMediaFileParser>(nullptr, IID_IMediaFileParser,
                                                      reinterpret_cast<void**>(&parser)),
              S_OK);
    mevo::CBstr bstr(path);
    ASSERT_EQ(parser->Open(bstr.Get()), S_OK);
    LONG chunks = 0;
    ASSERT_EQ(parser->GetChunkCount(0, &chunks), S_OK);
    // The division drops a remainder, so this count holds only while total is a whole multiple of
    // the largest chunk.
    EXPECT_EQ(std::uint64_t(chunks), total / CMediaFileParser::kMaxChunkBytes);
}

}  // namespace

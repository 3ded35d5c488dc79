// Frame headers: taking them apart, searching for them, confirming frames.
#include "mpeg_test_files.h"

#include <mevoaudec/bstr.h>

#include "mpeg/mpa_end_of_file_exception.h"
#include "mpeg/mpa_file_info.h"
#include "mpeg/mpa_file_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace mevo::test {
namespace {

// Turns the debug channel on for one test and collects what it writes.
class CDebugCapture {
public:
    CDebugCapture()
    {
        ::setenv("MEVO_DEBUG", "1", 1);
        ::testing::internal::CaptureStderr();
    }
    ~CDebugCapture()
    {
        if (!m_taken) Text();
    }
    std::string Text()
    {
        m_taken = true;
        ::unsetenv("MEVO_DEBUG");
        return ::testing::internal::GetCapturedStderr();
    }

private:
    bool m_taken = false;
};

struct SExpected {
    std::uint32_t length;
    std::uint32_t samples;
    std::uint32_t sideInfo;
    CMPAHeader::EVersion version;
    CMPAHeader::ELayer layer;
    std::uint32_t sampleRate;
    std::uint32_t bitrate;
};

struct SHeaderCase {
    std::uint32_t bytes;
    std::optional<SExpected> header;                // a valid header, or
    CMPAException::EErrorID error = CMPAException::HeaderCorrupt;  // why not
};

using V = CMPAHeader::EVersion;
using L = CMPAHeader::ELayer;

const SHeaderCase kHeaderCases[] = {
    {0xFFFB9000, SExpected{417, 1152, 32, V::MPEG1, L::Layer3, 44100, 128000}},
    {0xFFFB9200, SExpected{418, 1152, 32, V::MPEG1, L::Layer3, 44100, 128000}},  // padding
    {0xFFF38400, SExpected{192, 576, 17, V::MPEG2, L::Layer3, 24000, 64000}},
    {0xFFE384C0, SExpected{384, 576, 9, V::MPEG25, L::Layer3, 12000, 64000}},  // single channel
    {0xFFFBE0C0, SExpected{1044, 1152, 17, V::MPEG1, L::Layer3, 44100, 320000}},  // single channel
    {0xFFFDA400, SExpected{576, 1152, 32, V::MPEG1, L::Layer2, 48000, 192000}},
    {0xFFFD10C0, SExpected{104, 1152, 17, V::MPEG1, L::Layer2, 44100, 32000}},  // 32 kbit/s only in mono
    {0xFFF5A000, SExpected{626, 1152, 17, V::MPEG2, L::Layer2, 22050, 96000}},
    {0xFFFF9000, SExpected{312, 384, 32, V::MPEG1, L::Layer1, 44100, 288000}},  // slots of 4 bytes
    {0xFFF7E800, SExpected{768, 384, 17, V::MPEG2, L::Layer1, 16000, 256000}},
    {0xFFFD1000, std::nullopt},                              // Layer II 32 kbit/s in stereo
    {0xFFFDB0C0, std::nullopt},                              // Layer II 224 kbit/s in mono
    {0xFFFB0000, std::nullopt, CMPAException::FreeBitrate},  // bitrate index 0
    {0xFFFF0000, std::nullopt, CMPAException::FreeBitrate},  // a candidate: Layer I, index 0
    {0xFFEB9000, std::nullopt},                              // version 1 is reserved
    {0xFFF99000, std::nullopt},                              // layer 0 is reserved
    {0xFFFB9C00, std::nullopt},                              // sample-rate index 3
    {0xFFFB9002, std::nullopt},                              // emphasis 2
    {0xFFDF9000, std::nullopt, CMPAException::NoFrameInTolerance},  // no sync: no candidate
    {0xFFFBF000, std::nullopt, CMPAException::NoFrameInTolerance},  // bitrate index 15: no candidate
};

class MPAHeaderTest : public ::testing::Test {
protected:
    // The header bytes at position 8 of a file of zeros.
    std::filesystem::path HeaderFile(std::uint32_t bytes)
    {
        Bytes file(8, 0);
        PutBigEndian(file, 8, bytes, 4);
        file.resize(24, 0);
        return m_dir.Write("header.bin", file);
    }
    CTempDir m_dir;
};

TEST_F(MPAHeaderTest, TakesHeadersApart)
{
    for (const auto& c : kHeaderCases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.bytes);
        CMPAFileStream stream(WidePath(HeaderFile(c.bytes)).c_str());
        std::uint32_t offset = 8;
        if (c.header) {
            const CMPAHeader h(stream, offset, true, false, nullptr);
            EXPECT_EQ(offset, 8u);
            EXPECT_EQ(h.GetFrameLength(), c.header->length);
            EXPECT_EQ(h.GetSamplesPerFrame(), c.header->samples);
            EXPECT_EQ(h.GetSideInfoLength(), c.header->sideInfo);
            EXPECT_EQ(h.GetVersion(), c.header->version);
            EXPECT_EQ(h.IsLSF(), c.header->version != V::MPEG1);
            EXPECT_EQ(h.GetLayer(), c.header->layer);
            EXPECT_EQ(h.GetSampleRate(), c.header->sampleRate);
            EXPECT_EQ(h.GetBitrate(), c.header->bitrate);
        } else {
            EXPECT_EQ(ErrorOf([&] { CMPAHeader(stream, offset, true, false, nullptr); }), c.error);
        }
    }
}

TEST_F(MPAHeaderTest, TakesTheLastByteApart)
{
    // 01 10 1 1 01: joint stereo, mode extension 2, copyright, original,
    // emphasis 50/15 us; the protection bit clear means CRC protected.
    CMPAFileStream stream(WidePath(HeaderFile(0xFFFA936D)).c_str());
    std::uint32_t offset = 8;
    const CMPAHeader h(stream, offset, true, false, nullptr);
    EXPECT_EQ(h.GetChannelMode(), CMPAHeader::JointStereo);
    EXPECT_EQ(h.GetModeExtension(), 2);
    EXPECT_TRUE(h.IsCopyright());
    EXPECT_TRUE(h.IsOriginal());
    EXPECT_TRUE(h.IsPrivate());
    EXPECT_TRUE(h.IsCRCProtected());
    EXPECT_EQ(h.GetPadding(), 1u);
    EXPECT_EQ(h.GetEmphasis(), CMPAHeader::Emphasis50_15);
}

// An exact search looks 3 bytes to either side of where it is sent.
TEST_F(MPAHeaderTest, ExactSearchWindow)
{
    for (const int shift : {0, 1, -1, 2, -2, 3, -3, 4, -4}) {
        SCOPED_TRACE(shift);
        Bytes file(static_cast<std::size_t>(1000 + shift), 0);
        Append(file, Frame(kHeader128k, kFrameLength128k));
        CMPAFileStream stream(WidePath(m_dir.Write("shifted.bin", file)).c_str());
        std::uint32_t offset = 1000;
        if (std::abs(shift) <= 3) {
            const CMPAHeader h(stream, offset, true, false, nullptr);
            EXPECT_EQ(offset, static_cast<std::uint32_t>(1000 + shift));
        } else {
            EXPECT_EQ(ErrorOf([&] { CMPAHeader(stream, offset, true, false, nullptr); }),
                      CMPAException::NoFrameInTolerance);
        }
    }
}

// A free search examines 16385 positions: the header at position 16384 is
// the last one found.
TEST_F(MPAHeaderTest, FreeSearchLimit)
{
    for (const std::uint32_t at : {16384u, 16385u}) {
        SCOPED_TRACE(at);
        Bytes file(at, 0);
        Append(file, Frames(2));
        file.resize(20000, 0);
        CMPAFileStream stream(WidePath(m_dir.Write("late.bin", file)).c_str());
        std::uint32_t offset = 0;
        if (at == 16384) {
            const CMPAHeader h(stream, offset, false, false, nullptr);
            EXPECT_EQ(offset, at);
        } else {
            EXPECT_EQ(ErrorOf([&] { CMPAHeader(stream, offset, false, false, nullptr); }),
                      CMPAException::NoFrameInTolerance);
            EXPECT_EQ(offset, 16384u);  // the last position examined
        }
    }
}

TEST_F(MPAHeaderTest, FileWithoutHeaderFailsAfter16385Positions)
{
    const auto path = m_dir.Write("zeros.mp3", Bytes(20000, 0));
    try {
        CMPAFileInfo info(WidePath(path).c_str());
        FAIL() << "found a frame in zeros";
    } catch (const CMPAException& e) {
        EXPECT_EQ(e.GetErrorID(), CMPAException::NoFrameInTolerance);
        EXPECT_EQ(Utf16ToUtf8(e.GetErrorText()), path.string() + ": No frame found within tolerance range.");
    }
    // Fewer than 16385 positions before the end: the end of the file ends it.
    EXPECT_THROW(CMPAFileInfo(WidePath(m_dir.Write("short.mp3", Bytes(5000, 0))).c_str()), CMPAEndOfFileException);
}

TEST_F(MPAHeaderTest, FreeSearchSkipsBadCandidatesBothWays)
{
    // A free-format candidate, then garbage, then a frame at 700.
    Bytes file = {0xFF, 0xFB, 0x00, 0x00};
    file.resize(700, 0x55);
    Append(file, Frames(2));
    file.resize(3000, 0x55);
    CMPAFileStream stream(WidePath(m_dir.Write("skip.bin", file)).c_str());

    CDebugCapture debug;
    std::uint32_t offset = 0;
    const CMPAHeader forward(stream, offset, false, false, nullptr);
    EXPECT_EQ(offset, 700u);
    EXPECT_NE(debug.Text().find("Exception at construction of MPAHeader.\n"), std::string::npos);

    offset = 2500;
    const CMPAHeader backward(stream, offset, false, true, nullptr);
    EXPECT_EQ(offset, 700u + kFrameLength128k);
    // Running past the start of the file is a read outside it.
    offset = 600;
    EXPECT_THROW(CMPAHeader(stream, offset, false, true, nullptr), CMPAEndOfFileException);
}

TEST_F(MPAHeaderTest, ComparesWithAReference)
{
    Bytes file(8, 0);
    Append(file, Frame(0xFFFB9000, 417));      // 44100 Hz stereo
    Append(file, Frame(0xFFFB9400, 417));      // 48000 Hz
    Append(file, Frame(0xFFFBB0C0, 417));      // 44100 Hz mono
    Append(file, Frame(0xFFFBA240, 500));      // 44100 Hz joint stereo, 160 kbit/s, padding
    CMPAFileStream stream(WidePath(m_dir.Write("mixed.bin", file)).c_str());
    std::uint32_t offset = 8;
    const CMPAHeader reference(stream, offset, true, false, nullptr);
    for (const std::uint32_t at : {8u + 417, 8u + 2 * 417}) {
        offset = at;
        EXPECT_EQ(ErrorOf([&] { CMPAHeader(stream, offset, true, false, &reference); }),
                  CMPAException::IncompatibleHeader)
            << at;
    }
    offset = 8 + 3 * 417;
    EXPECT_TRUE(CMPAHeader(stream, offset, true, false, &reference).IsCompatible(reference));
}

TEST_F(MPAHeaderTest, FrameConfirmation)
{
    struct SCase {
        const char* name;
        Bytes after;      // what follows one 417-byte frame
        bool isLast;
        bool complains;   // "Didn't find subsequent frame"
    };
    const SCase cases[] = {
        {"next frame", Frame(kHeader128k, 417), false, false},
        {"next frame 2 bytes late", [] { Bytes b(2, 0); Append(b, Frame(kHeader128k, 417)); return b; }(), false, false},
        {"end of file", {}, true, false},
        {"garbage", Bytes(600, 0x11), false, true},
        {"other sample rate", Frame(0xFFFB9400, 417), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = Frame(kHeader128k, 417);
        Append(file, c.after);
        CMPAFileStream stream(WidePath(m_dir.Write("confirm.bin", file)).c_str());
        CDebugCapture debug;
        const CMPAFrameInfo frame(stream, 0, true, false, false, nullptr);
        EXPECT_EQ(frame.GetOffset(), 0u);
        EXPECT_EQ(frame.GetLength(), 417u);
        EXPECT_EQ(frame.IsLast(), c.isLast);
        EXPECT_EQ(debug.Text().find("Didn't find subsequent frame") != std::string::npos, c.complains);
    }
}

}  // namespace
}  // namespace mevo::test

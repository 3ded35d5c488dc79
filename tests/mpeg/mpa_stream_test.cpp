// The reader's file stream and its errors.
#include "mpeg_test_files.h"

#include <mevoaudec/bstr.h>

#include "mpeg/mpa_end_of_file_exception.h"
#include "mpeg/mpa_file_stream.h"
#include "platform/file.h"

#include <gtest/gtest.h>

#include <numeric>

namespace mevo::test {
namespace {

// Gives the text as UTF-8, so the tests can compare the exception's UTF-16 message with plain
// string literals.
std::string Text(const CMPAException& e) { return Utf16ToUtf8(e.GetErrorText()); }

struct SMessageCase {
    CMPAException::EErrorID errorID;
    const char* text;
};

TEST(MPAException, MessageTable)
{
    const SMessageCase cases[] = {
        {CMPAException::ErrOpenFile, "Can't open the file."},
        {CMPAException::ErrSetPosition, "Can't set file position."},
        {CMPAException::ErrReadFile, "Can't read from file."},
        {CMPAException::NoVBRHeader, "No VBR Header found."},
        {CMPAException::IncompleteVBRHeader, "Incomplete VBR Header."},
        {CMPAException::NoFrameInTolerance, "No frame found within tolerance range."},
        {CMPAException::EndOfFile, "No frame found before end of file was reached."},
        {CMPAException::HeaderCorrupt, "Header corrupt"},
        {CMPAException::FreeBitrate, "Free Bitrate currently not supported"},
        {CMPAException::IncompatibleHeader, "Incompatible Header"},
        {CMPAException::CorruptLyricsTag, "Corrupt Lyrics3 Tag"},
    };
    // Each text is checked on its own and behind a path. With nullptr as the file name both the
    // name and the ": " separator drop out, so the message starts directly with the table's text.
    for (const auto& c : cases) {
        EXPECT_EQ(Text(CMPAException(c.errorID, nullptr)), c.text);
        EXPECT_EQ(Text(CMPAException(c.errorID, u"/a/b.mp3")), std::string("/a/b.mp3: ") + c.text);
    }
}

TEST(MPAException, PartsOfTheMessage)
{
    // All four parts in their fixed order: file name and ": ", the quoted function name on the
    // first line, the table's text on the second, the system's text on the third.
    const CMPAException withAll(CMPAException::ErrReadFile, u"x.mp3", u"ReadFile", ERROR_ACCESS_DENIED);
    EXPECT_EQ(Text(withAll), "x.mp3: 'ReadFile'\nCan't read from file.\n" + SystemErrorText(ERROR_ACCESS_DENIED));
    // With no system error given, the message ends after the table's text, without a trailing
    // newline.
    EXPECT_EQ(Text(CMPAException(CMPAException::ErrSetPosition, nullptr, u"SetFilePointer")),
              "'SetFilePointer'\nCan't set file position.");
    // The end-of-file error never carries a function or a system text.
    EXPECT_EQ(Text(CMPAEndOfFileException(u"e.mp3")), "e.mp3: No frame found before end of file was reached.");
    EXPECT_EQ(CMPAEndOfFileException(u"e.mp3").GetErrorID(), CMPAException::EndOfFile);
}

TEST(MPAException, MessageIsCutAt255Characters)
{
    // The path alone overruns the limit, so what remains is its first 255 characters and nothing
    // of the separator or "Header corrupt".
    const std::u16string longPath(300, u'p');
    const CMPAException e(CMPAException::HeaderCorrupt, longPath.c_str());
    EXPECT_EQ(std::u16string(e.GetErrorText()), longPath.substr(0, 255));
    // A character outside the basic plane is never cut in half.
    std::u16string surrogates(254, u'p');
    // The note sign takes two UTF-16 units, at indexes 254 and 255. A plain cut after 255 units
    // would keep only its first half, so the whole character has to go and 254 units remain.
    surrogates += u"\U0001F3B5: ";
    EXPECT_EQ(std::u16string(CMPAException(CMPAException::HeaderCorrupt, surrogates.c_str()).GetErrorText()),
              std::u16string(254, u'p'));
}

class MPAFileStream : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so every test starts with its own
    // directory object.
    CTempDir m_dir;
};

TEST_F(MPAFileStream, MissingFileFailsToOpen)
{
    const auto path = (m_dir.Path() / "missing.mp3").string();
    try {
        CMPAFileStream stream(Utf8ToUtf16(path).c_str());
        FAIL() << "opened a missing file";
    } catch (const CMPAException& e) {
        EXPECT_EQ(e.GetErrorID(), CMPAException::ErrOpenFile);
        // Asked of the system rather than spelled out here. The check that it isn't empty matters:
        // otherwise a message lacking the system's reason could still match below.
        const std::string systemText = SystemErrorText(ERROR_FILE_NOT_FOUND);
        ASSERT_FALSE(systemText.empty());
        EXPECT_EQ(Text(e), path + ": 'CreateFile'\nCan't open the file.\n" + systemText);
    }
}

TEST_F(MPAFileStream, EmptyFileOpensAndEndsAtOnce)
{
    // Opening succeeds even with nothing to read; the error comes only with the first request for
    // bytes.
    CMPAFileStream stream(WidePath(m_dir.Write("empty.mp3", {})).c_str());
    EXPECT_EQ(stream.GetLength(), 0u);
    std::uint32_t offset = 0;
    try {
        stream.ReadSpan(4, offset, false);
        FAIL() << "read from an empty file";
    } catch (const CMPAEndOfFileException& e) {
        EXPECT_EQ(Text(e), (m_dir.Path() / "empty.mp3").string() + ": No frame found before end of file was reached.");
    }
}

TEST_F(MPAFileStream, RefillsForwardOrBackward)
{
    Bytes bytes(4000);
    std::iota(bytes.begin(), bytes.end(), 0);  // each byte its position mod 256
    const auto path = WidePath(m_dir.Write("ramp.bin", bytes));
    for (const bool backwards : {false, true}) {
        CMPAFileStream stream(path.c_str());
        EXPECT_EQ(stream.GetBufferOffset(), 0u);
        EXPECT_EQ(stream.GetBufferSize(), 1024u);
        // The four bytes 1022 to 1025 straddle the end of the first window, which covers 0 to
        // 1023, so the read can't be served without a refill. Passing true as the third argument
        // moves offset on to 1026.
        std::uint32_t offset = 1022;
        const auto view = stream.ReadSpan(4, offset, true, backwards);
        EXPECT_EQ(Bytes(view.begin(), view.end()), (Bytes{1022 % 256, 1023 % 256, 1024 % 256, 1025 % 256}));
        EXPECT_EQ(offset, 1026u);
        // Backwards, the 1024-byte window ends with the range: 1026 - 1024.
        EXPECT_EQ(stream.GetBufferOffset(), backwards ? 2u : 1022u);
        EXPECT_EQ(stream.GetBufferSize(), 1024u);
    }
}

TEST_F(MPAFileStream, WindowFollowsTheFile)
{
    Bytes bytes(3000);
    std::iota(bytes.begin(), bytes.end(), 0);
    CMPAFileStream stream(WidePath(m_dir.Write("ramp.bin", bytes)).c_str());

    // A request larger than the buffer grows it.
    std::uint32_t offset = 100;
    auto view = stream.ReadSpan(2000, offset, false);
    // The last byte of the view is file position 100 + 1999 = 2099, and the cast reduces that to
    // 2099 mod 256 = 51, as the ramp was written.
    EXPECT_EQ(view[1999], static_cast<std::uint8_t>(2099));
    EXPECT_EQ(stream.GetBufferSize(), 2000u);

    // A short read at the end holds what the file has there; the next
    // refill reads the whole window again.
    offset = 2990;
    // 2990 + 10 is exactly the file's length of 3000, so this request is still complete, although
    // the 2000-byte window finds only 10 bytes.
    view = stream.ReadSpan(10, offset, false);
    EXPECT_EQ(view[9], static_cast<std::uint8_t>(2999));
    EXPECT_EQ(stream.GetBufferSize(), 10u);
    offset = 50;
    EXPECT_EQ(stream.ReadSpan(4, offset, false)[0], 50);
    EXPECT_EQ(stream.GetBufferSize(), 2000u);

    // Backwards, a window of 2000 bytes ending at 3004 reads 1996 bytes,
    // more than the 8 asked for, yet the last 4 of them lie past the end.
    offset = 0;
    // Puts the window back at 0 to 1999, so that the backward reads below lie outside it and have
    // to refill.
    stream.ReadSpan(2000, offset, false);
    offset = 2996;
    EXPECT_THROW(stream.ReadSpan(8, offset, false, true), CMPAEndOfFileException);
    // Four bytes lower the same request ends exactly at 3000, and the window of 1000 to 2999 holds
    // all of it.
    offset = 2992;
    view = stream.ReadSpan(8, offset, false, true);
    EXPECT_EQ(view[7], static_cast<std::uint8_t>(2999));

    // Positions past the end, up to the last one a 32-bit offset holds.
    for (const std::uint32_t past : {3000u, 2997u, 0xFFFFFFFEu}) {
        offset = past;
        EXPECT_THROW(stream.ReadSpan(4, offset, false), CMPAEndOfFileException) << past;
        EXPECT_THROW(stream.ReadSpan(4, offset, false, true), CMPAEndOfFileException) << past;
    }
}

TEST_F(MPAFileStream, ReadsNumbersBothWays)
{
    CMPAFileStream stream(WidePath(m_dir.Write("numbers.bin", {0x12, 0x34, 0x56, 0x78, 0x9A})).c_str());
    std::uint32_t offset = 0;
    // False as the last argument leaves offset alone, so both reads take the same bytes 12 34 and
    // differ only in their order.
    EXPECT_EQ(stream.ReadBigEndian(2, offset, false), 0x1234u);
    EXPECT_EQ(stream.ReadLittleEndian(2, offset, false), 0x3412u);
    EXPECT_EQ(offset, 0u);
    // With true the reads follow one another: one byte from 0, then four from 1, which ends at 5,
    // the length of the file.
    EXPECT_EQ(stream.ReadBigEndian(1, offset, true), 0x12u);
    EXPECT_EQ(stream.ReadBigEndian(4, offset, true), 0x3456789Au);
    EXPECT_EQ(offset, 5u);
    offset = 1;
    // Bytes 34 56 78 9A with the lowest first; the read again ends exactly at the end of the file.
    EXPECT_EQ(stream.ReadLittleEndian(4, offset, true), 0x9A785634u);
}

}  // namespace
}  // namespace mevo::test

// VBR information headers in the first frame: Xing/Info with the LAME tag,
// and VBRI.
#include "mpeg_test_files.h"

#include <mevoaudec/bstr.h>

#include "mpeg/mpa_end_of_file_exception.h"
#include "mpeg/mpa_file_info.h"
#include "mpeg/vbr/vbri_header.h"
#include "mpeg/vbr/xing_header.h"

#include <gtest/gtest.h>

namespace mevo::test {
namespace {

// A first frame carrying text at position at, then three plain frames.
Bytes FirstFrameWith(std::uint32_t header, std::size_t at, const Bytes& text)
{
    // The text overwrites bytes in place and never lengthens the frame, so at plus its size must
    // stay within 417. The longest used here is 140 bytes at 36, ending at 176.
    Bytes file = Frame(header, 417);
    std::copy(text.begin(), text.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
    for (int i = 0; i < 3; ++i) Append(file, Frame(header, 417));
    return file;
}

// Fields are appended in the order of their flag bits, and one whose flag is clear takes no room.
// With flags 0xF the quality stands at 116 and the header is 120 bytes long; with flags 8 alone
// the quality moves up to 8.
Bytes XingHeader(std::string_view magic, std::uint32_t flags)
{
    Bytes xing;
    Append(xing, magic);
    PutBigEndian(xing, 4, flags, 4);
    if (flags & 1) PutBigEndian(xing, xing.size(), 1234, 4);    // frames
    if (flags & 2) PutBigEndian(xing, xing.size(), 567890, 4);  // bytes
    if (flags & 4) {
        // The entries run from 0 to 198, so they still fit a byte, and each index has a value of
        // its own.
        for (int i = 0; i < 100; ++i) xing.push_back(static_cast<std::uint8_t>(i * 2));
    }
    if (flags & 8) PutBigEndian(xing, xing.size(), 57, 4);  // quality
    return xing;
}

// Open uses the same file name each time, so the loops below let go of one info before the next
// case writes the file again.
class VBRHeaderTest : public ::testing::Test {
protected:
    CMPAFileInfo Open(const Bytes& file) { return CMPAFileInfo(WidePath(m_dir.Write("vbr.mp3", file)).c_str()); }
    CTempDir m_dir;
};

// The Xing header follows the side information, whose length depends on
// version and channel mode.
TEST_F(VBRHeaderTest, XingStandsAfterTheSideInformation)
{
    struct SCase {
        std::uint32_t header;
        std::size_t at;
        bool found;
    };
    // Each offset is the 4 header bytes plus the side information: 32 bytes for MPEG 1 stereo
    // gives 36, 17 for MPEG 1 single channel or MPEG 2 stereo gives 21, and 9 for MPEG 2 single
    // channel gives 13.
    const SCase cases[] = {
        {0xFFFB9000, 36, true},   // MPEG 1 stereo
        {0xFFFB9000, 21, false},  // ... not where a mono frame has it
        {0xFFFB90C0, 21, true},   // MPEG 1 single channel
        {0xFFF39400, 21, true},   // MPEG 2 stereo
        {0xFFF394C0, 13, true},   // MPEG 2 single channel
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.header << " at " << std::dec << c.at);
        const auto info = Open(FirstFrameWith(c.header, c.at, XingHeader("Xing", 0)));
        EXPECT_EQ(info.GetVBRHeader() != nullptr, c.found);
        if (c.found) {
            EXPECT_EQ(info.GetVBRHeader()->GetHeaderOffset(), c.at);
        }
    }
}

TEST_F(VBRHeaderTest, XingFields)
{
    // The cases are no fields, all but the quality, all four, and the quality alone. The last
    // fails if the reader expects the quality at a fixed offset instead of skipping only the
    // fields that are present.
    for (const std::uint32_t flags : {0x0u, 0x7u, 0xFu, 0x8u}) {
        SCOPED_TRACE(flags);
        const auto info = Open(FirstFrameWith(0xFFFB9000, 36, XingHeader("Info", flags)));
        const auto* xing = dynamic_cast<const CXINGHeader*>(info.GetVBRHeader());
        ASSERT_NE(xing, nullptr);
        EXPECT_EQ(xing->GetFrames(), flags & 1 ? 1234u : 0u);
        EXPECT_EQ(xing->GetBytes(), flags & 2 ? 567890u : 0u);
        EXPECT_EQ(xing->GetQuality(), flags & 8 ? 57u : 0u);
        ASSERT_EQ(xing->GetTableOfContents().size(), flags & 4 ? 100u : 0u);
        if (flags & 4) {
            EXPECT_EQ(xing->GetTableOfContents()[99], 198u);
        }
        EXPECT_EQ(xing->GetLAMETag(), nullptr);
    }
}

// In a full tag, bytes 0 to 8 are the encoder text, byte 9 holds revision and method, byte 10 the
// lowpass, and byte 19 the flags. The filler is the letter x because it is no hex digit and so
// ends the \x9b escape before it. A simple tag is text in all 20 bytes.
struct SLameCase {
    const char* text;  // 20 bytes at 120 after the magic
    float version;
    bool simple;
    const char16_t* encoder;
};

TEST_F(VBRHeaderTest, LameTag)
{
    // As a float 3.100 is 3.1, less than 3.88, yet its tag is full while that of 3.88 is simple.
    // The kind of tag therefore cannot be told by comparing these floats. The dot that ends
    // "LAME3.99." is dropped from the encoder's name, but the letter r is kept.
    const SLameCase cases[] = {
        {"LAME3.99.\x35\x9bxxxxxxxx\x2a", 3.99f, false, u"LAME3.99"},
        {"LAME3.99r\x35\x9bxxxxxxxx\x2a", 3.99f, false, u"LAME3.99r"},
        // The minor version counts on past 99.
        {"LAME3.100\x35\x9bxxxxxxxx\x2a", 3.1f, false, u"LAME3.100"},
        {"LAME3.90.\x35\x9bxxxxxxxx\x2a", 3.9f, false, u"LAME3.90"},
        {"LAME3.88 (beta 1)   ", 3.88f, true, u"LAME3.88 (beta 1)   "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Bytes xing = XingHeader("Xing", 0);
        // The tag keeps its place 120 bytes after the magic even when the optional fields are
        // absent, so the 8-byte header is padded with zeros up to there.
        xing.resize(120);
        Append(xing, std::string_view(c.text, 20));
        const auto info = Open(FirstFrameWith(0xFFFB9000, 36, xing));
        const auto* header = dynamic_cast<const CXINGHeader*>(info.GetVBRHeader());
        ASSERT_NE(header, nullptr);
        const CLAMETag* lame = header->GetLAMETag();
        ASSERT_NE(lame, nullptr);
        EXPECT_EQ(lame->GetOffset(), 36u + 120u);
        EXPECT_EQ(lame->GetName(), u"LAME");
        EXPECT_FLOAT_EQ(lame->GetVersion(), c.version);
        EXPECT_EQ(lame->IsSimpleTag(), c.simple);
        EXPECT_EQ(lame->GetEncoder(), c.encoder);
        if (!c.simple) {
            // Byte 9 is 0x35: the high half is returned unshifted as 0x30, the low half is method
            // 5. Byte 10 is 0x9b, 155 in units of 100 Hz, which gives 15500.
            EXPECT_EQ(lame->GetTagRevision(), 0x30);
            EXPECT_EQ(lame->GetVBRMethod(), 5);
            EXPECT_EQ(lame->GetLowpassFrequency(), 15500u);
            EXPECT_EQ(lame->GetEncodingFlags(), 0x2a);
        }
    }
}

TEST_F(VBRHeaderTest, HeaderCutOffByTheEndFailsTheOpening)
{
    // The LAME tag's 9 bytes at 36 + 120 lie past the end of the file.
    Bytes file = Frame(kHeader128k, 160);
    const Bytes xing = XingHeader("Xing", 0);
    std::copy(xing.begin(), xing.end(), file.begin() + 36);
    EXPECT_THROW(Open(file), CMPAEndOfFileException);
    // The tag starts at 156, so 160 bytes hold only 4 of its 9, while 165 bytes hold exactly all
    // of them.
    file.resize(165, 0);
    EXPECT_NO_THROW(Open(file));
}

TEST(VBRIHeader, Fixture)
{
    const CMPAFileInfo info(WidePath(FixturePath("vbri.mp3")).c_str());
    const auto* vbri = dynamic_cast<const CVBRIHeader*>(info.GetVBRHeader());
    ASSERT_NE(vbri, nullptr);
    EXPECT_EQ(vbri->GetHeaderOffset(), 36u);
    EXPECT_EQ(vbri->GetVersion(), 1u);
    EXPECT_FLOAT_EQ(vbri->GetDelay(), 576.0f);
    EXPECT_EQ(vbri->GetQuality(), 75u);
    // The byte count covers six frames of 417 bytes, 2502 in all.
    EXPECT_EQ(vbri->GetBytes(), 6u * 417);
    EXPECT_EQ(vbri->GetFrames(), 6u);
    EXPECT_EQ(vbri->GetTableScale(), 1u);
    EXPECT_EQ(vbri->GetBytesPerTableEntry(), 2u);
    EXPECT_EQ(vbri->GetFramesPerTableEntry(), 1u);
    // Entry count 99 means 100 entries.
    ASSERT_EQ(vbri->GetTableOfContents().size(), 100u);
    // The entries rise by one from 417 to 516, so checking both ends shows that the table starts
    // at the right byte and that all 100 two-byte entries are read.
    EXPECT_EQ(vbri->GetTableOfContents().front(), 417u);
    EXPECT_EQ(vbri->GetTableOfContents().back(), 516u);
    EXPECT_EQ(vbri->GetLengthSec(), 0u);  // 6 x 1152 / 44100
}

TEST(VBRIHeader, LengthAndOddTableWidths)
{
    CTempDir dir;
    Bytes file = ReadBytes(FixturePath("vbri.mp3"));
    // Offsets are counted from the VBRI header at 36: the frame count is at 14 and the width of a
    // table entry at 22.
    PutBigEndian(file, 36 + 14, 100000000, 4);  // frames: 2612 s at 1152 / 44100
    auto path = dir.Write("long.mp3", file);
    {
        const CMPAFileInfo info(WidePath(path).c_str());
        // 100000000 x 1152 is 115200000000, which does not fit 32 bits, so the length comes out
        // right only if the product is formed in a wider type. Divided by 44100 it is 2612244.9,
        // cut to whole seconds.
        EXPECT_EQ(dynamic_cast<const CVBRIHeader&>(*info.GetVBRHeader()).GetLengthSec(), 2612244u);
    }
    // Entries wider than 4 bytes hold no 32-bit values: the table is left out.
    PutBigEndian(file, 36 + 22, 7, 2);
    path = dir.Write("wide.mp3", file);
    const CMPAFileInfo info(WidePath(path).c_str());
    EXPECT_TRUE(info.GetVBRHeader()->GetTableOfContents().empty());
    // The buffer still holds the frame count patched in above, so this shows that an unusable
    // table does not discard the rest of the header.
    EXPECT_EQ(info.GetVBRHeader()->GetFrames(), 100000000u);
}

// Real encoders: lame writes "Xing" for VBR and "Info" for CBR, each with
// its LAME tag; with CRC protection (-p) the tag still stands 36 bytes in,
// where no two CRC bytes are counted.
TEST(LameFiles, XingAndLameTag)
{
    MEVO_SKIP_WITHOUT("sox", "lame");
    struct SCase {
        const char* name;
        const char* command;
        bool vbr;
        bool crc = false;
    };
    const SCase cases[] = {
        {"lame_vbr.mp3", "lame --quiet -V 2 {wav} {out}", true},
        {"lame_cbr.mp3", "lame --quiet -b 128 {wav} {out}", false},
        {"lame_vbr_crc.mp3", "lame --quiet -p -V 2 {wav} {out}", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = ToolMade(c.name, c.command);
        ASSERT_FALSE(path.empty());
        const CMPAFileInfo info(WidePath(path).c_str());
        const auto* xing = dynamic_cast<const CXINGHeader*>(info.GetVBRHeader());
        ASSERT_NE(xing, nullptr);
        const Bytes bytes = ReadBytes(path);
        // Bytes are indexed from the start of the file, which works because the first frame stands
        // there with no tag before it.
        EXPECT_EQ(bytes[1] & 1, c.crc ? 0 : 1) << "the protection bit is 0 when a CRC follows the header";
        EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), c.vbr ? "Xing" : "Info");
        // The byte count takes in the information frame itself, unlike the frame count checked
        // below.
        EXPECT_EQ(xing->GetBytes(), bytes.size());
        EXPECT_EQ(xing->GetTableOfContents().size(), 100u);
        // Every frame after the information frame, found by walking.
        std::uint32_t frames = 0;
        // The walk starts from the first frame, so that one is not counted. The old frame is
        // passed to FindFrame and must live until the call returns; only then does the assignment
        // replace it.
        for (auto f = info.FindFrame(CMPAFileInfo::Next, &info.GetFirstFrame()); f;
             f = info.FindFrame(CMPAFileInfo::Next, f.get()))
            ++frames;
        EXPECT_EQ(xing->GetFrames(), frames);
        const CLAMETag* lame = xing->GetLAMETag();
        ASSERT_NE(lame, nullptr);
        EXPECT_FALSE(lame->IsSimpleTag());
        // Only the prefix is compared, since the rest depends on which lame is installed.
        EXPECT_TRUE(Utf16ToUtf8(lame->GetEncoder()).starts_with("LAME3."));
        EXPECT_GT(lame->GetLowpassFrequency(), 10000u);
        EXPECT_EQ(lame->GetVBRMethod(), c.vbr ? 4 : 1);
    }
}

}  // namespace
}  // namespace mevo::test

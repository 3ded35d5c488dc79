// Examining whole files and walking their frames.
#include "mpeg_test_files.h"

#include "mpeg/mpa_file_info.h"

#include <gtest/gtest.h>

namespace mevo::test {
namespace {

using Kind = CMPAFileInfo::EFrameKind;

struct SEncoderCase {
    const char* name;
    const char* command;  // {wav}: one second of a 44.1 kHz stereo tone
    const char* tool;
    CMPAHeader::EVersion version;
    CMPAHeader::ELayer layer;
    std::uint32_t sampleRate;
    bool singleChannel;
    std::uint32_t samplesPerFrame;
};

const SEncoderCase kEncoderCases[] = {
    {"lame_cbr_44100", "lame --quiet -b 128 {wav} {out}", "lame", CMPAHeader::MPEG1, CMPAHeader::Layer3, 44100, false,
     1152},
    {"lame_vbr_44100", "lame --quiet -V 2 {wav} {out}", "lame", CMPAHeader::MPEG1, CMPAHeader::Layer3, 44100, false,
     1152},
    {"lame_plain_48000_mono", "lame --quiet -t -m m --resample 48 -b 96 {wav} {out}", "lame", CMPAHeader::MPEG1,
     CMPAHeader::Layer3, 48000, true, 1152},
    {"lame_mpeg2_22050_mono", "lame --quiet -m m --resample 22.05 -b 64 {wav} {out}", "lame", CMPAHeader::MPEG2,
     CMPAHeader::Layer3, 22050, true, 576},
    {"lame_mpeg2_16000_vbr", "lame --quiet --resample 16 -V 5 {wav} {out}", "lame", CMPAHeader::MPEG2,
     CMPAHeader::Layer3, 16000, false, 576},
    {"lame_mpeg25_11025", "lame --quiet --resample 11.025 -b 32 {wav} {out}", "lame", CMPAHeader::MPEG25,
     CMPAHeader::Layer3, 11025, false, 576},
    {"lame_mpeg25_8000_mono", "lame --quiet -m m --resample 8 -b 16 {wav} {out}", "lame", CMPAHeader::MPEG25,
     CMPAHeader::Layer3, 8000, true, 576},
    {"ffmpeg_mp2_48000", "ffmpeg -v error -y -i {wav} -ar 48000 -c:a mp2 -b:a 192k -f mp2 {out}", "ffmpeg",
     CMPAHeader::MPEG1, CMPAHeader::Layer2, 48000, false, 1152},
    {"ffmpeg_mp2_24000_mono", "ffmpeg -v error -y -i {wav} -ar 24000 -ac 1 -c:a mp2 -b:a 64k -f mp2 {out}", "ffmpeg",
     CMPAHeader::MPEG2, CMPAHeader::Layer2, 24000, true, 1152},
};

class EncodedFile : public ::testing::TestWithParam<SEncoderCase> {};

// The whole file is frames: walked with Next they follow one another to the
// end of the audio, and Last and Previous find the same frames backwards.
TEST_P(EncodedFile, FramesCoverTheAudio)
{
    const SEncoderCase& c = GetParam();
    MEVO_SKIP_WITHOUT("sox", c.tool);
    const auto path = ToolMade(std::string(c.name) + ".mp3", c.command);
    ASSERT_FALSE(path.empty()) << c.command;
    const CMPAFileInfo info(WidePath(path).c_str());

    const CMPAFrameInfo& first = info.GetFirstFrame();
    EXPECT_EQ(first.GetOffset(), 0u);
    const CMPAHeader& h = first.GetHeader();
    EXPECT_EQ(h.GetVersion(), c.version);
    EXPECT_EQ(h.GetLayer(), c.layer);
    EXPECT_EQ(h.GetSampleRate(), c.sampleRate);
    EXPECT_EQ(h.IsSingleChannel(), c.singleChannel);
    EXPECT_EQ(h.GetSamplesPerFrame(), c.samplesPerFrame);
    EXPECT_EQ(info.FindFrame(Kind::First)->GetOffset(), 0u);

    std::vector<std::uint32_t> offsets = {first.GetOffset()};
    std::unique_ptr<CMPAFrameInfo> current;
    const CMPAFrameInfo* previous = &first;
    while (!previous->IsLast()) {
        auto next = info.FindFrame(Kind::Next, previous);
        ASSERT_NE(next, nullptr) << "after " << previous->GetOffset();
        ASSERT_EQ(next->GetOffset(), previous->GetEnd());
        ASSERT_TRUE(next->GetHeader().IsCompatible(h));
        offsets.push_back(next->GetOffset());
        current = std::move(next);
        previous = current.get();
    }
    EXPECT_EQ(previous->GetEnd(), info.GetTags().GetEnd());
    // One second of audio, give or take the encoder's delay and padding.
    const double seconds = static_cast<double>(offsets.size() * c.samplesPerFrame) / c.sampleRate;
    EXPECT_GT(seconds, 0.95);
    EXPECT_LT(seconds, 1.3);
    EXPECT_EQ(info.FindFrame(Kind::Next, previous), nullptr);

    // Backward searches take the first compatible header they meet, and a
    // frame that fails to confirm its successor still stands, so a sync
    // pattern in the audio data can be found before the true frame. Neither
    // search can go past the true frame, though.
    auto last = info.FindFrame(Kind::Last);
    ASSERT_NE(last, nullptr);
    EXPECT_GE(last->GetOffset(), offsets.back());
    EXPECT_TRUE(last->IsLast());
    auto before = info.FindFrame(Kind::Previous, last.get());
    ASSERT_NE(before, nullptr);
    EXPECT_GE(before->GetOffset(), offsets[offsets.size() - 2]);
    EXPECT_LT(before->GetOffset(), last->GetOffset());
}

INSTANTIATE_TEST_SUITE_P(Encoders, EncodedFile, ::testing::ValuesIn(kEncoderCases),
                         [](const auto& param) { return std::string(param.param.name); });

class FileWalk : public ::testing::Test {
protected:
    CMPAFileInfo Open(const Bytes& file) { return CMPAFileInfo(WidePath(m_dir.Write("walk.mp3", file)).c_str()); }
    CTempDir m_dir;
};

// Next that finds nothing within 3 bytes of the end of the frame before
// picks up the stream again from there, whatever the format found.
TEST_F(FileWalk, NextResynchronises)
{
    Bytes file = Frames(2);
    file.resize(file.size() + 50, 0x33);
    Append(file, Frame(0xFFFB9400, 384));  // 48000 Hz
    Append(file, Frame(0xFFFB9400, 384));
    const auto info = Open(file);
    const auto second = info.FindFrame(Kind::Next, &info.GetFirstFrame());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetOffset(), kFrameLength128k);
    EXPECT_FALSE(second->IsLast());  // its successor is missing, not the file's end
    const auto resynced = info.FindFrame(Kind::Next, second.get());
    ASSERT_NE(resynced, nullptr);
    EXPECT_EQ(resynced->GetOffset(), 2 * kFrameLength128k + 50);
    EXPECT_EQ(resynced->GetHeader().GetSampleRate(), 48000u);
    // Next still compares with the first frame, so each 48000 Hz frame is
    // reached through the hand-over to Resync.
    const auto afterResync = info.FindFrame(Kind::Next, resynced.get());
    ASSERT_NE(afterResync, nullptr);
    EXPECT_EQ(afterResync->GetOffset(), resynced->GetEnd());
    EXPECT_EQ(info.FindFrame(Kind::Resync, nullptr, 3)->GetOffset(), kFrameLength128k);
}

TEST_F(FileWalk, KindsThatFindNothing)
{
    const auto info = Open(Frames(3));
    EXPECT_EQ(info.FindFrame(Kind::Next), nullptr);
    EXPECT_EQ(info.FindFrame(Kind::Previous), nullptr);
    EXPECT_EQ(info.FindFrame(static_cast<Kind>(5), &info.GetFirstFrame()), nullptr);
    // Nothing before the first frame, nothing past the end.
    EXPECT_EQ(info.FindFrame(Kind::Previous, &info.GetFirstFrame()), nullptr);
    EXPECT_EQ(info.FindFrame(Kind::Resync, nullptr, 3 * kFrameLength128k), nullptr);
    const auto last = info.FindFrame(Kind::Last);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetOffset(), 2 * kFrameLength128k);
}

// An ID3v2.3 tag whose last frame is a one-letter UTF-16 title, as mutagen
// writes it: the byte-order mark FF FE, 'T' and the terminator, FF FE 54 00
// being a valid Layer I header (48000 Hz, 160 kbit/s), followed by padding
// bytes and then the audio.
Bytes TitleTag(std::uint32_t padding = 0)
{
    const std::uint32_t size = 17 + padding;  // synchsafe: 7 bits a byte
    Bytes tag = {'I', 'D', '3', 3, 0, 0, 0, 0, static_cast<std::uint8_t>(size >> 7), static_cast<std::uint8_t>(size & 0x7F)};
    Append(tag, "TIT2");
    Append(tag, Bytes{0, 0, 0, 7, 0, 0, 1, 0xFF, 0xFE, 'T', 0, 0, 0});
    tag.resize(tag.size() + padding, 0);
    return tag;
}

// The first frame and First are both searched from the end of the leading
// tags, so nothing inside a tag is taken for audio.
TEST_F(FileWalk, FirstStartsAfterTheLeadingTags)
{
    const struct {
        const char* name;
        std::filesystem::path file;
        std::uint32_t first;
    } cases[] = {
        {"id3v2 with a footer", FixturePath("id3v2_with_footer.mp3"), 78},
        {"a byte-order mark ending the tag", m_dir.Write("title.mp3", [] {
             Bytes b = TitleTag();
             Append(b, Frames(3));
             return b;
         }()), 27},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CMPAFileInfo info(WidePath(c.file).c_str());
        EXPECT_EQ(info.GetFirstFrame().GetOffset(), c.first);
        EXPECT_EQ(info.GetFirstFrame().GetHeader().GetLayer(), CMPAHeader::Layer3);
        const auto first = info.FindFrame(Kind::First);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->GetOffset(), c.first);
        const auto next = info.FindFrame(Kind::Next, first.get());
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->GetOffset(), first->GetEnd());
        const auto last = info.FindFrame(Kind::Last);
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->GetEnd(), info.GetTags().GetEnd());
    }
    // A tag and no audio: no frame, however frame-like the tag's bytes.
    const auto tagOnly = m_dir.Write("tag_only.mp3", TitleTag(200));
    EXPECT_EQ(ErrorOf([&] { CMPAFileInfo info(WidePath(tagOnly).c_str()); }), CMPAException::EndOfFile);
}

}  // namespace
}  // namespace mevo::test

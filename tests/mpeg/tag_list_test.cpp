// Tags before and after the audio: each finder and the list that chains them.
#include "mpeg_test_files.h"
#include "tagged_copies.h"

#include <mevoaudec/bstr.h>

#include "mpeg/mpa_file_info.h"
#include "mpeg/mpa_file_stream.h"
#include "mpeg/tags/mpa_tag_list.h"
#include "mpeg/tags/music_match_tag.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace mevo::test {
namespace {

struct SFoundTag {
    std::string name;
    std::uint32_t offset;
    std::uint32_t size;
    float version;
    bool operator==(const SFoundTag&) const = default;
};

std::ostream& operator<<(std::ostream& os, const SFoundTag& t)
{
    return os << t.name << " at " << t.offset << " size " << t.size << " v" << t.version;
}

struct SListed {
    std::vector<SFoundTag> tags;
    std::uint32_t begin;
    std::uint32_t end;
};

SListed ListTags(const std::filesystem::path& path)
{
    CMPAFileStream stream(WidePath(path).c_str());
    const CMPATagList list(stream);
    SListed listed{{}, list.GetBegin(), list.GetEnd()};
    for (const auto& tag : list.GetTags())
        listed.tags.push_back({Utf16ToUtf8(tag->GetName()), tag->GetOffset(), tag->GetSize(), tag->GetVersion()});
    return listed;
}

Bytes Id3v1(std::uint8_t zeroByte = 0, std::uint8_t track = 7)
{
    Bytes tag(128, 0);
    std::copy_n("TAG", 3, tag.begin());
    tag[125] = zeroByte;
    tag[126] = track;
    return tag;
}

Bytes ApeFooter(std::uint32_t version, std::uint32_t size, std::uint32_t flags, std::string_view reserved = "")
{
    Bytes footer;
    Append(footer, "APETAGEX");
    AppendLittleEndian(footer, version);
    AppendLittleEndian(footer, size);
    AppendLittleEndian(footer, 1);
    AppendLittleEndian(footer, flags);
    Bytes rest(8, 0);
    std::copy(reserved.begin(), reserved.end(), rest.begin());
    Append(footer, rest);
    return footer;
}

struct STagCase {
    const char* name;
    std::function<Bytes()> build;
    std::vector<SFoundTag> tags;
    std::uint32_t begin;
    std::uint32_t end;
};

constexpr std::uint32_t kAudio = 4 * kFrameLength128k;  // 1668

std::vector<STagCase> TagCases()
{
    const auto audio = [] { return Frames(4); };
    return {
        {"id3v2_synchsafe_257",
         [=] {
             Bytes b = {'I', 'D', '3', 3, 0, 0, 0x00, 0x00, 0x02, 0x01};
             b.resize(10 + 257);
             Append(b, audio());
             return b;
         },
         {{"ID3", 0, 267, 2.3f}}, 267, 267 + kAudio},
        {"id3v1_versions",
         [=] {
             Bytes b = audio();
             Append(b, Id3v1(0, 0));  // no track: version 1.0
             Append(b, Id3v1(0, 7));  // track 7: version 1.1
             return b;
         },
         {{"ID3", kAudio + 128, 128, 1.1f}, {"ID3", kAudio, 128, 1.0f}}, 0, kAudio},
        {"ape_v2_with_header_after_id3v1",
         [=] {
             Bytes b = audio();
             Bytes ape(32, 0);  // header, then items
             ape.resize(1032 - 32, 'i');
             Append(b, ape);
             Append(b, ApeFooter(2000, 1000, 0x80000000u));
             Append(b, Id3v1());
             return b;
         },
         {{"ID3", kAudio + 1032, 128, 1.1f}, {"APE", kAudio, 1032, 2.0f}}, 0, kAudio},
        {"ape_v1_ignores_header_flag",
         [=] {
             Bytes b = audio();
             b.resize(b.size() + 68, 'i');
             Append(b, ApeFooter(1000, 100, 0x80000000u));
             return b;
         },
         {{"APE", kAudio, 100, 1.0f}}, 0, kAudio},
        {"lyricsend_without_begin_then_ape",
         // The footer's flags end in 'L' and its reserved bytes spell
         // "YRICSEND": the Lyrics3 finder fails, APE is tried in the same pass.
         [=] {
             Bytes b = audio();
             b.resize(b.size() + 32, 'i');
             Append(b, ApeFooter(2000, 64, 0x4C000000u, "YRICSEND"));
             return b;
         },
         {{"APE", kAudio, 64, 2.0f}}, 0, kAudio},
        {"lyrics3v2_size_not_digits",
         [=] {
             Bytes b = audio();
             Append(b, "LYRICSBEGINxx12x456LYRICS200");
             return b;
         },
         {}, 0, kAudio + 28},
        {"ape_size_zero_is_no_tag",
         // A size that does not move the end would find the same tag forever.
         [=] {
             Bytes b = audio();
             Append(b, ApeFooter(2000, 0, 0));
             return b;
         },
         {}, 0, kAudio + 32},
        {"id3v2_then_ape_at_the_start",
         [=] {
             Bytes b = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20};
             b.resize(30, 0);
             Bytes header = ApeFooter(2000, 50, 0xA0000000u);  // header present, this is the header
             std::copy_n("APETAGEX", 8, header.begin());
             Append(b, header);
             b.resize(b.size() + 18, 'i');
             Append(b, ApeFooter(2000, 50, 0x80000000u));
             Append(b, audio());
             return b;
         },
         {{"ID3", 0, 30, 2.4f}, {"APE", 30, 82, 2.0f}}, 112, 112 + kAudio},
        {"lyrics3v1_begin_at_window_start",
         [=] {
             Bytes b = audio();
             Append(b, "LYRICSBEGIN");
             b.resize(b.size() + 5100 - 11, 'l');
             Append(b, "LYRICSEND");
             return b;
         },
         {{"Lyrics3", kAudio, 5109, 1.0f}}, 0, kAudio},
        {"lyrics3v1_begin_before_window",
         [=] {
             Bytes b = audio();
             Append(b, "LYRICSBEGIN");
             b.resize(b.size() + 5100 - 10, 'l');
             Append(b, "LYRICSEND");
             return b;
         },
         {}, 0, kAudio + 5110},
        {"id3v2_larger_than_file_is_no_tag",
         [=] {
             Bytes b = {'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
             Append(b, audio());
             return b;
         },
         {}, 0, 10 + kAudio},
    };
}

class TagList : public ::testing::TestWithParam<STagCase> {
protected:
    CTempDir m_dir;
};

TEST_P(TagList, FindsTagsAndBounds)
{
    const STagCase& c = GetParam();
    const SListed listed = ListTags(m_dir.Write(std::string(c.name) + ".mp3", c.build()));
    EXPECT_EQ(listed.tags, c.tags);
    EXPECT_EQ(listed.begin, c.begin);
    EXPECT_EQ(listed.end, c.end);
}

INSTANTIATE_TEST_SUITE_P(Cases, TagList, ::testing::ValuesIn(TagCases()),
                         [](const auto& param) { return std::string(param.param.name); });

// Hand-built files of layouts no installed tool writes (data/make_fixtures.py).
struct SFixtureCase {
    const char* file;
    std::vector<SFoundTag> tags;
    std::uint32_t begin;
    std::uint32_t end;
};

constexpr std::uint32_t kFixtureAudio = 6 * kFrameLength128k;  // 2502

const SFixtureCase kFixtureCases[] = {
    // Header and footer of 10 bytes each around bodies of 58 and 40 bytes.
    {"id3v2_with_footer.mp3", {{"ID3", 78 + kFixtureAudio, 60, 2.4f}, {"ID3", 0, 78, 2.4f}}, 78, 78 + kFixtureAudio},
    {"lyrics3v1.mp3", {{"ID3", kFixtureAudio + 360, 128, 1.1f}, {"Lyrics3", kFixtureAudio, 360, 1.0f}}, 0,
     kFixtureAudio},
    {"lyrics3v2.mp3", {{"ID3", kFixtureAudio + 76, 128, 1.1f}, {"Lyrics3", kFixtureAudio, 76, 2.0f}}, 0,
     kFixtureAudio},
    {"musicmatch.mp3", {{"MM", kFixtureAudio, 8552, 3.0f}}, 0, kFixtureAudio},
};

TEST(TagFixtures, FindsEveryTag)
{
    for (const auto& c : kFixtureCases) {
        SCOPED_TRACE(c.file);
        const SListed listed = ListTags(FixturePath(c.file));
        EXPECT_EQ(listed.tags, c.tags);
        EXPECT_EQ(listed.begin, c.begin);
        EXPECT_EQ(listed.end, c.end);
    }
}

// A MusicMatch tag above version 3.0 is sized by the section marker that
// stands at one of three distances; without it the file cannot be examined.
TEST(TagFixtures, MusicMatchVersion4)
{
    CTempDir dir;
    Bytes bytes = ReadBytes(FixturePath("musicmatch.mp3"));
    const std::size_t end = bytes.size();
    std::copy_n("3.05", 4, bytes.begin() + static_cast<std::ptrdiff_t>(end - 16));

    // Moving the version section marker back 68 bytes makes the metadata 7936.
    Bytes moved = bytes;
    const std::size_t marker = end - 48 - 20 - 7868 - 256;
    std::fill_n(moved.begin() + static_cast<std::ptrdiff_t>(marker), 8, 0);
    std::copy_n("18273645", 8, moved.begin() + static_cast<std::ptrdiff_t>(marker - 68));
    const SListed listed = ListTags(dir.Write("mm4.mp3", moved));
    ASSERT_EQ(listed.tags.size(), 1u);
    // 7936 + 104 + 324 bytes, and no header at the offset it gives.
    EXPECT_EQ(listed.tags[0], (SFoundTag{"MM", static_cast<std::uint32_t>(end - 8364), 8364, 3.05f}));

    Bytes unmarked = bytes;
    std::fill_n(unmarked.begin() + static_cast<std::ptrdiff_t>(marker), 8, 0);
    const auto path = dir.Write("mm4_unmarked.mp3", unmarked);
    EXPECT_THROW(ListTags(path), CMusicMatchTagError);
    // One of the reader's errors, so the reader's one catch at its edge
    // takes it, with the file named in its text.
    try {
        CMPAFileInfo info(WidePath(path).c_str());
        ADD_FAILURE() << "opened";
    } catch (const CMPAException& e) {
        EXPECT_NE(dynamic_cast<const CMusicMatchTagError*>(&e), nullptr);
        EXPECT_EQ(Utf16ToUtf8(e.GetErrorText()),
                  path.string() + ": MusicMatch tag whose metadata size cannot be determined");
    }
}

// Tags written by real taggers onto a lame file: they lie exactly around
// the encoder's output.
struct STaggerCase {
    const char* tagger;
    std::vector<std::pair<std::string, float>> tags;  // in the order found
};

const STaggerCase kTaggerCases[] = {
    {"id3v2_v23", {{"ID3", 2.3f}}},
    {"id3v2_v23_and_v1", {{"ID3", 1.0f}, {"ID3", 2.3f}}},
    {"eyed3_v24_and_v1", {{"ID3", 1.1f}, {"ID3", 2.4f}}},
    {"eyed3_cover", {{"ID3", 2.4f}}},
    {"mutagen_v23", {{"ID3", 2.3f}}},
    {"mutagen_v23_unpadded", {{"ID3", 2.3f}}},
    {"mutagen_v24_ape", {{"APE", 2.0f}, {"ID3", 2.4f}}},
};

class TaggerFiles : public ::testing::TestWithParam<STaggerCase> {};

TEST_P(TaggerFiles, TagsSurroundTheAudio)
{
    const STaggerCase& c = GetParam();
    MEVO_SKIP_WITHOUT("sox", "lame");
    MEVO_SKIP_WITHOUT_TAGGER(Tagger(c.tagger));
    const auto plain = ToolMade("plain_cbr.mp3", "lame --quiet -b 128 {wav} {out}");
    ASSERT_FALSE(plain.empty());
    const auto path = TaggedCopy(plain, Tagger(c.tagger));
    ASSERT_FALSE(path.empty());

    const SListed listed = ListTags(path);
    ASSERT_EQ(listed.tags.size(), c.tags.size());
    for (std::size_t i = 0; i < c.tags.size(); ++i) {
        EXPECT_EQ(listed.tags[i].name, c.tags[i].first);
        EXPECT_FLOAT_EQ(listed.tags[i].version, c.tags[i].second);
    }
    EXPECT_EQ(listed.end - listed.begin, std::filesystem::file_size(plain));
    // The first frame is lame's Info frame right after the leading tag, never
    // a sync-like pair inside the tag (mutagen's UTF-16 byte-order mark FF FE
    // passes for a Layer I header).
    const CMPAFileInfo info(WidePath(path).c_str());
    EXPECT_EQ(info.GetFirstFrame().GetOffset(), listed.begin);
    const auto first = info.FindFrame(CMPAFileInfo::First);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetOffset(), listed.begin);
    ASSERT_NE(info.GetVBRHeader(), nullptr);
    EXPECT_EQ(info.GetVBRHeader()->GetHeaderOffset(), listed.begin + 36);
}

INSTANTIATE_TEST_SUITE_P(Tools, TaggerFiles, ::testing::ValuesIn(kTaggerCases),
                         [](const auto& param) { return std::string(param.param.tagger); });

}  // namespace
}  // namespace mevo::test

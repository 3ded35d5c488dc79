// mevo index on files made by lame and on files that hold no MPEG audio.
#include "platform/registry.h"
#include "tests/cli/mevo_fixture.h"
#include "tests/mpeg/mpeg_test_files.h"
#include "tests/mpeg/tagged_copies.h"

#include <gtest/gtest.h>

namespace mevo_test {
namespace {

class MevoIndex : public Mevo {
protected:
    // Copying without options throws when the target already exists, so a test can use each name
    // only once.
    void CopyIn(const std::filesystem::path& from, const std::string& name) const { fs::copy_file(from, Path(name)); }
};

// Without --index the index goes to the source's name with .mvm added, and --index puts it
// elsewhere. The two runs also cover both output forms, JSON first and then plain text with
// details.
TEST_F(MevoIndex, WritesTheIndexThatInfoAndDecodeRead)
{
    MEVO_SKIP_WITHOUT("sox", "lame");
    // The switches fix the figures checked below: -m m gives one channel, and -b 64 a constant 64
    // kbit/s.
    const fs::path made = mevo::test::ToolMade("mono.mp3", "lame --quiet -m m -b 64 {wav} {out}");
    ASSERT_FALSE(made.empty());
    CopyIn(made, "song.mp3");
    const Outcome index = Run("index " + Quoted("song.mp3") + " --json");
    ASSERT_EQ(index.code, 0) << index.err;
    EXPECT_NE(index.out.find("\"channels\": 1"), std::string::npos) << index.out;
    EXPECT_NE(index.out.find("\"bitrate_mode\": \"CBR\""), std::string::npos) << index.out;
    EXPECT_TRUE(fs::exists(Path("song.mp3.mvm")));
    const Outcome info = Run("info " + Quoted("song.mp3"));
    EXPECT_NE(info.out.find("valid"), std::string::npos) << info.out << info.err;

    const Outcome text = Run("index " + Quoted("song.mp3") + " --index " + Quoted("other.mvm") + " --details");
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_NE(text.out.find("layer 3, MPEG 1, 44100 Hz, 1 channel, CBR, 64 kbit/s"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Channel mode: Mono\n"), std::string::npos) << text.out;
    EXPECT_TRUE(fs::exists(Path("other.mvm")));
}

TEST_F(MevoIndex, FilesWithoutFramesFailAndLeaveNoIndex)
{
    // An MPEG frame header begins with eleven set bits, so zeros of any length hold none. The
    // empty file covers the case with nothing to scan.
    std::ofstream(Path("zeros.mp3"), std::ios::binary) << std::string(20000, '\0');
    std::ofstream(Path("empty.mp3"), std::ios::binary);
    // All three names go into one run: the message for missing.mp3, the last of them, shows that
    // the failures before it do not end the run.
    const Outcome r = Run("index " + Quoted("zeros.mp3") + " " + Quoted("empty.mp3") + " " + Quoted("missing.mp3"));
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("zeros.mp3: no MPEG audio frames found"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("missing.mp3: cannot open"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("zeros.mp3.mvm")));
    EXPECT_FALSE(fs::exists(Path("empty.mp3.mvm")));
    // One index path cannot serve two sources. Exit code 2 marks arguments that are refused, as
    // against 1 for a pass that failed.
    EXPECT_EQ(Run("index " + Quoted("zeros.mp3") + " " + Quoted("empty.mp3") + " --index x.mvm").code, 2);
}

TEST_F(MevoIndex, ConfigSetsTheLimitThatIndexShows)
{
    // Twenty frames are only a few kilobytes, so the index run under the 500 KB/s limit stays
    // short.
    const mevo::test::Bytes frames = mevo::test::Frames(20);
    std::ofstream(Path("short.mp3"), std::ios::binary).write(reinterpret_cast<const char*>(frames.data()), std::streamsize(frames.size()));
    struct {
        const char* value;
        int code;
        const char* shown;  // config's line
        const char* json;   // index's figure
    } const cases[] = {
        {"500", 0, "data-rate-limit 500 KB/s\n", "\"data_rate_limit_kbps\": 500"},
        {"0", 2, nullptr, nullptr},
        {"12x", 2, nullptr, nullptr},
        {"off", 0, "data-rate-limit off\n", "\"data_rate_limit_kbps\": null"},
    };
    // A null in shown marks a value that must be refused, and for it only the exit code is
    // checked. An accepted value has to outlive the process that set it: a second config run and
    // an index run both read it back.
    for (const auto& c : cases) {
        const Outcome set = Run(std::string("config data-rate-limit ") + c.value);
        EXPECT_EQ(set.code, c.code) << c.value << set.err;
        if (!c.shown) continue;
        EXPECT_EQ(set.out, c.shown);
        EXPECT_EQ(Run("config data-rate-limit").out, c.shown);
        const Outcome index = Run("index " + Quoted("short.mp3") + " --json");
        EXPECT_NE(index.out.find(c.json), std::string::npos) << index.out;
    }
}

TEST_F(MevoIndex, InterruptCancelsThePassAndExitsWith130)
{
    // At 16 KB/s the pass over 1.5 MiB would take a minute and a half.
    const std::string key = "SOFTWARE\\Veltrana\\Tormalin";
    ASSERT_EQ(mevo::registry::SetDword(mevo::registry::Hive::CurrentUser, key, "LimitDataRate", 1), S_OK);
    ASSERT_EQ(mevo::registry::SetDword(mevo::registry::Hive::CurrentUser, key, "DataRateLimit", 16), S_OK);
    // 3 << 19 is 1572864 bytes, or 1.5 MiB. The division rounds down to whole frames, so the file
    // ends with a complete one.
    const mevo::test::Bytes frames = mevo::test::Frames((3 << 19) / mevo::test::kFrameLength128k);
    std::ofstream(Path("long.mp3"), std::ios::binary).write(reinterpret_cast<const char*>(frames.data()), std::streamsize(frames.size()));
    // The shell needs the program in the background to learn its pid, and wait hands on the
    // program's own exit code, where 130 is 128 plus SIGINT's 2. A shell without job control
    // starts background commands with SIGINT ignored, so the program must set its own handler for
    // the signal to have an effect.
    const Outcome r = RunLine(Program() + " index " + Quoted("long.mp3") + " & pid=$!; sleep 0.5; kill -INT $pid; wait $pid");
    EXPECT_EQ(r.code, 130) << r.err;
    EXPECT_NE(r.err.find("long.mp3: interrupted"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("long.mp3.mvm")));
}

// Tagged copies of a lame file index to the same frames and decode to the
// same audio as the file itself: nothing in a tag is taken for audio.
TEST_F(MevoIndex, TaggedCopiesIndexAndDecodeAsTheEncodersFile)
{
    MEVO_SKIP_WITHOUT("sox", "lame");
    const fs::path made = mevo::test::ToolMade("cbr128.mp3", "lame --quiet -b 128 {wav} {out}");
    ASSERT_FALSE(made.empty());
    // The line's figures, without the file names around them.
    const auto indexed = [&](const std::string& name) {
        const Outcome r = Run("index " + Quoted(name));
        EXPECT_EQ(r.code, 0) << name << r.err;
        const auto from = r.out.find(": ");
        // Keeps the text from ": " up to " -> ", so "a.mp3: X -> a.mp3.mvm" gives ": X". The
        // second argument of substr is a length, hence the subtraction; with no arrow the length
        // is huge and substr stops at the end of the text.
        return from == std::string::npos ? r.out : r.out.substr(from, r.out.find(" -> ") - from);
    };
    const auto decoded = [&](const std::string& name) {
        const Outcome r = Run("decode " + Quoted(name) + " -o " + Quoted(name + ".wav"));
        EXPECT_EQ(r.code, 0) << name << r.err;
        return mevo::test::ReadBytes(Path(name + ".wav"));
    };
    CopyIn(made, "plain.mp3");
    const std::string figures = indexed("plain.mp3");
    const mevo::test::Bytes audio = decoded("plain.mp3");
    // Two empty results would compare equal, and the loop below would then prove nothing.
    ASSERT_FALSE(audio.empty());
    for (const char* name : {"id3v2_v23_and_v1", "eyed3_cover", "mutagen_v23_unpadded", "mutagen_v24_ape"}) {
        SCOPED_TRACE(name);
        const mevo::test::STagger& tagger = mevo::test::Tagger(name);
        // A missing tagger drops only its own copy; a skip here would end the test for the others
        // too.
        if (!mevo::test::MissingTagger(tagger).empty()) continue;
        const fs::path copy = mevo::test::TaggedCopy(made, tagger);
        ASSERT_FALSE(copy.empty());
        const std::string file = std::string(name) + ".mp3";
        CopyIn(copy, file);
        EXPECT_EQ(indexed(file), figures);
        // Whole WAV files are compared, so one extra or lost sample at a tag's edge shows as a
        // difference.
        EXPECT_EQ(decoded(file), audio);
    }
}

}  // namespace
}  // namespace mevo_test

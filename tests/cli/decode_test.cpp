// mevo decode and mevo info on files made by lame, ffmpeg and sox, with frame
// indexes written from ffprobe's frame list.
#include "tests/cli/mevo_fixture.h"

#include <set>

namespace mevo_test {
namespace {

bool Have(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null").c_str()) == 0; }

#define SKIP_WITHOUT_TOOLS()                                                                          \
    do {                                                                                              \
        for (const char* tool : {"sox", "lame", "ffprobe", "ffmpeg", "python3"})                       \
            if (!Have(tool)) GTEST_SKIP() << tool << " is not installed";                               \
    } while (false)

class Decode : public Mevo {
protected:
    // Pink noise of the given length through lame, and its index from
    // ffprobe's frame list beside it.
    std::string Mp3(const std::string& name, double seconds, const std::string& lameOptions) const
    {
        const std::string wav = Path(name + ".in.wav"), mp3 = Path(name);
        EXPECT_EQ(RunLine("sox -n -r 44100 -c 2 -b 16 -D '" + wav + "' synth " + std::to_string(seconds) +
                          " pinknoise vol 0.5 && lame --quiet " + lameOptions + " '" + wav + "' '" + mp3 + "' && '" +
                          FFPROBE_INDEX_EXE + "' '" + mp3 + "' '" + mp3 + ".mvm'")
                      .code,
                  0);
        fs::remove(wav);
        return mp3;
    }
    std::string Bytes(const std::string& path) const { return Slurp(path); }
    // A field of the JSON that mevo printed, through Python's parser.
    std::string JsonField(const std::string& json, const std::string& expression) const
    {
        std::ofstream(Path("out.json")) << json;
        std::ofstream(Path("field.py")) << "import json, sys\nd = json.load(open(sys.argv[1]))\nprint(" << expression
                                        << ")\n";
        return RunLine("python3 " + Quoted("field.py") + " " + Quoted("out.json")).out;
    }
};

// Decoding on four decoders gives the file one decoder gives, byte for
// byte, across stretch seams: the 8 kbit/s files have a bit reservoir that
// reaches back dozens of frames.
TEST_F(Decode, FourJobsGiveTheBytesOfOne)
{
    SKIP_WITHOUT_TOOLS();
    const struct {
        const char* name;
        const char* lame;
        const char* range;
    } cases[] = {
        {"cbr128.mp3", "-b 128", ""},
        {"cbr128_range.mp3", "-b 128", "--start 7.3 --end 61.9"},
        {"mpeg25_8k_8kbit.mp3", "--resample 8 -b 8", ""},
        {"mpeg25_8k_8kbit_range.mp3", "--resample 8 -b 8", "--start 3.1 --end 64"},
        {"mpeg2_24k_8kbit.mp3", "--resample 24 -b 8", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mp3 = Mp3(c.name, 66, c.lame);
        const Outcome one = Run("decode '" + mp3 + "' -o '" + Path("one.wav") + "' -j 1 " + c.range);
        ASSERT_EQ(one.code, 0) << one.err;
        const Outcome four = Run("decode '" + mp3 + "' -o '" + Path("four.wav") + "' -j 4 " + c.range);
        ASSERT_EQ(four.code, 0) << four.err;
        EXPECT_TRUE(Bytes(Path("one.wav")) == Bytes(Path("four.wav")));
    }
}

// A range gives trunc(rate x end) - trunc(rate x start) frames; the whole
// file every frame the index lists; --json parses.
TEST_F(Decode, RangesAndJson)
{
    SKIP_WITHOUT_TOOLS();
    const std::string mp3 = Mp3("tone.mp3", 3, "-b 128");
    const Outcome range = Run("decode '" + mp3 + "' -o '" + Path("range.wav") + "' --start 0.5 --end 1.25 --json");
    ASSERT_EQ(range.code, 0) << range.err;
    EXPECT_EQ(JsonField(range.out, "d['frames'], d['sample_rate'], d['channels']"), "33075 44100 2\n");
    EXPECT_EQ(RunLine("soxi -s '" + Path("range.wav") + "'").out, "33075\n");

    const Outcome whole = Run("decode '" + mp3 + "' --json");
    ASSERT_EQ(whole.code, 0) << whole.err;
    const std::string frames = RunLine("ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of default=nw=1:nk=1 '" + mp3 + "'").out;
    EXPECT_EQ(JsonField(whole.out, "int(d['frames']) // 1152"), frames);
    EXPECT_TRUE(fs::exists(Path("tone.wav"))) << "OUT defaults to IN with .wav";
}

// What cannot be decoded exits 1 with the file and the reason, and leaves
// no output.
TEST_F(Decode, RefusalsNameTheFileAndTheReason)
{
    SKIP_WITHOUT_TOOLS();
    const std::string mp3 = Mp3("song.mp3", 1, "-b 128");
    WriteSine(Path("pcm.wav"), 0.5, -6);
    fs::copy_file(mp3, Path("unindexed.mp3"));
    fs::copy_file(mp3, Path("stale.mp3"));
    fs::copy_file(mp3 + ".mvm", Path("stale.mp3.mvm"));
    ASSERT_EQ(RunLine("touch -d '2001-02-03 04:05:06' " + Quoted("stale.mp3")).code, 0);
    const struct {
        std::string arguments;
        std::string message;
    } cases[] = {
        {"decode " + Quoted("none.mp3"), Path("none.mp3") + ": cannot open (no such file"},
        {"decode " + Quoted("unindexed.mp3") + " --no-index", "no frame index " + Path("unindexed.mp3.mvm") + "; make it with `mevo index"},
        {"decode " + Quoted("stale.mp3") + " --no-index", Path("stale.mp3") + ": its frame index " + Path("stale.mp3.mvm") + " is stale"},
        {"decode " + Quoted("pcm.wav") + " -o " + Quoted("pcm_out.wav"), Path("pcm.wav") + ": holds PCM 16-bit audio, which needs no decoding"},
        {"decode " + Quoted("song.mp3") + " --start 5", Path("song.mp3") + ": the time range is empty or outside the audio"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = Run(c.arguments);
        EXPECT_EQ(outcome.code, 1) << c.arguments;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.arguments << ": " << outcome.err;
    }
    EXPECT_EQ(Run("decode " + Quoted("song.mp3") + " --start 1 --end 0.5").code, 2);
    for (const char* output : {"none.wav", "unindexed.wav", "stale.wav", "pcm_out.wav"})
        EXPECT_FALSE(fs::exists(Path(output))) << output;
}

// ADPCM, A-law and mu-law in WAV through the stored view decode as ffmpeg
// decodes them, whole and from 0.25 s.
TEST_F(Decode, CompressedWavEqualsFfmpeg)
{
    SKIP_WITHOUT_TOOLS();
    WriteSine(Path("sine.wav"), 1, -6);
    for (const char* codec : {"adpcm_ima_wav", "adpcm_ms", "pcm_alaw", "pcm_mulaw"}) {
        SCOPED_TRACE(codec);
        const std::string adpcm = Path(std::string(codec) + ".wav");
        ASSERT_EQ(RunLine("ffmpeg -v error -y -i " + Quoted("sine.wav") + " -c:a " + codec + " '" + adpcm + "'").code, 0);
        ASSERT_EQ(Run("decode '" + adpcm + "' -o " + Quoted("ours.wav")).code, 0);
        ASSERT_EQ(RunLine("ffmpeg -v error -y -i '" + adpcm + "' -f s16le " + Quoted("theirs.raw") +
                          " && sox " + Quoted("ours.wav") + " -t raw " + Quoted("ours.raw"))
                      .code,
                  0);
        EXPECT_TRUE(Bytes(Path("ours.raw")) == Bytes(Path("theirs.raw")));
        ASSERT_EQ(Run("decode '" + adpcm + "' --start 0.25 -o " + Quoted("part.wav")).code, 0);
        ASSERT_EQ(RunLine("sox " + Quoted("part.wav") + " -t raw " + Quoted("part.raw")).code, 0);
        EXPECT_TRUE(Bytes(Path("part.raw")) == Bytes(Path("theirs.raw")).substr(44100 / 4 * 4));
    }
}

// analyze and convert take what decode takes, decoded the same way, and
// index an MPEG audio file on the way as decode does.
TEST_F(Decode, AnalyzeAndConvertTakeWhatDecodeTakes)
{
    SKIP_WITHOUT_TOOLS();
    const std::string mp3 = Mp3("song.mp3", 2, "-V 2");
    WriteSine(Path("sine.wav"), 1, -6);
    ASSERT_EQ(RunLine("ffmpeg -v error -i " + Quoted("sine.wav") + " -c:a adpcm_ms " + Quoted("ms.wav")).code, 0);
    for (const std::string& in : {mp3, Path("ms.wav")}) {
        SCOPED_TRACE(in);
        ASSERT_EQ(Run("decode '" + in + "' -o " + Quoted("decoded.wav")).code, 0);
        const Outcome convert = Run("convert '" + in + "' " + Quoted("converted.wav"));
        ASSERT_EQ(convert.code, 0) << convert.err;
        EXPECT_TRUE(Bytes(Path("decoded.wav")) == Bytes(Path("converted.wav")));
        const Outcome analyze = Run("analyze '" + in + "' --json");
        ASSERT_EQ(analyze.code, 0) << analyze.err;
        EXPECT_EQ(JsonField(analyze.out, "len(d) if isinstance(d, list) else 1"), "1\n");
    }
    for (const char* command : {"analyze '" , "convert '"}) {
        SCOPED_TRACE(command);
        fs::remove(mp3 + ".mvm");
        fs::remove(Path("converted.wav"));
        const Outcome unindexed = Run(command + mp3 + "'" + (command[0] == 'c' ? " " + Quoted("converted.wav") : ""));
        EXPECT_EQ(unindexed.code, 0) << unindexed.err;
        EXPECT_TRUE(fs::exists(mp3 + ".mvm"));
    }
    ASSERT_EQ(Run("decode '" + mp3 + "' --no-index -o " + Quoted("decoded.wav")).code, 0);
    EXPECT_TRUE(Bytes(Path("decoded.wav")) == Bytes(Path("converted.wav")));
}

// A missing or stale index is written by the library's indexer before the
// file decodes, to the same bytes as with the index mevo index made
// beforehand; at --index PATH when that is named.
TEST_F(Decode, MissingOrStaleIndexIsWrittenFirst)
{
    SKIP_WITHOUT_TOOLS();
    const std::string mp3 = Mp3("song.mp3", 3, "-b 128");
    ASSERT_EQ(Run("index '" + mp3 + "'").code, 0);
    ASSERT_EQ(Run("decode '" + mp3 + "' --no-index -o " + Quoted("prepared.wav")).code, 0);
    const std::string prepared = Bytes(Path("prepared.wav"));
    const struct {
        const char* name;
        const char* setup;  // shell lines run in the folder first
        const char* index;
    } cases[] = {
        {"missing", "rm song.mp3.mvm", "song.mp3.mvm"},
        {"stale", "touch -d '2001-02-03 04:05:06' song.mp3", "song.mp3.mvm"},
        {"at --index", "rm -f song.mp3.mvm", "elsewhere.mvm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(RunLine("cd " + Quoted("") + " && " + c.setup).code, 0);
        const std::string index = Path(c.index);
        const std::string option = std::string(c.index) == "song.mp3.mvm" ? "" : " --index '" + index + "'";
        const Outcome decoded = Run("decode '" + mp3 + "'" + option + " -o " + Quoted("ours.wav"));
        ASSERT_EQ(decoded.code, 0) << decoded.err;
        EXPECT_TRUE(Bytes(Path("ours.wav")) == prepared);
        // The index now in place is one the decoder takes as it is.
        EXPECT_EQ(Run("decode '" + mp3 + "'" + option + " --no-index -o " + Quoted("again.wav")).code, 0);
        EXPECT_TRUE(fs::exists(index));
    }
}

TEST_F(Decode, InfoSaysWhatIsStoredAndTheIndexState)
{
    SKIP_WITHOUT_TOOLS();
    const std::string mp3 = Mp3("song.mp3", 1, "-b 128");
    fs::copy_file(mp3, Path("bare.mp3"));
    WriteSine(Path("pcm.wav"), 0.5, -6);
    ASSERT_EQ(RunLine("ffmpeg -v error -i " + Quoted("pcm.wav") + " -c:a adpcm_ima_wav " + Quoted("ima.wav")).code, 0);
    const Outcome info = Run("info " + Quoted("song.mp3") + " " + Quoted("bare.mp3") + " " + Quoted("pcm.wav") + " " +
                             Quoted("ima.wav") + " --json");
    ASSERT_EQ(info.code, 0) << info.err;
    EXPECT_EQ(JsonField(info.out, "[f.get('index', {}).get('state') for f in d]"), "['valid', 'missing', None, None]\n");
    EXPECT_EQ(JsonField(info.out, "[f.get('format_tag') for f in d]"), "[85, None, 1, 17]\n");
    EXPECT_EQ(JsonField(info.out, "d[2]['frames'], d[3].get('samples_per_block', 0) > 0"), "22050 True\n");

    const Outcome text = Run("info " + Quoted("bare.mp3"));
    EXPECT_NE(text.out.find("frame index " + Path("bare.mp3.mvm") + " missing"), std::string::npos) << text.out;
}

}  // namespace
}  // namespace mevo_test

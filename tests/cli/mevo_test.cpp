// mevo end to end, as a user runs it: a fresh registry, generated files,
// the exit codes and messages.
#include "mevo_fixture.h"

#include <sys/stat.h>

namespace {

using namespace mevo_test;
namespace fs = std::filesystem;

// Quotes, a backslash, a tab and a letter beyond ASCII: all must survive JSON.
const std::string kOddName = "we\"ird\\ \tname \xC3\xA9.wav";

// The main job: convert (resample, 24-bit, -6 dB), then measure the result.
// A sine at -20 dBFS peak ends at -26 dBFS peak and -26 LUFS.
TEST_F(Mevo, ConvertThenAnalyze)
{
    WriteSine(Path("in.wav"), 3, -20);
    Outcome convert = Run("convert '" + Path("in.wav") + "' '" + Path("out.wav") + "' --rate 48000 --bits 24 --gain -6");
    ASSERT_EQ(convert.code, 0) << convert.err;

    Outcome text = Run("analyze '" + Path("out.wav") + "'");
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_NE(text.out.find("PCM 24-bit, 2 channels, 48000 Hz"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("LUFS"), std::string::npos) << text.out;

    fs::copy_file(Path("in.wav"), Path(kOddName));
    Outcome valid = Run("analyze --json '" + Path("out.wav") + "' '" + Path(kOddName) + "'", "python3 -m json.tool");
    EXPECT_EQ(valid.code, 0) << valid.err << valid.out;

    std::string figures = "python3 -c 'import json,sys; f=json.load(sys.stdin)[\"files\"]; "
                          "print(f[0][\"channels\"][1][\"peak_dbfs\"], f[0][\"integrated_loudness_lufs\"], "
                          "f[1][\"sample_rate_hz\"], f[1][\"file\"] == sys.argv[1])' '" +
                          Path(kOddName) + "'";
    Outcome json = Run("analyze --json '" + Path("out.wav") + "' '" + Path(kOddName) + "'", figures);
    ASSERT_EQ(json.code, 0) << json.err << json.out;
    double peak = 0, lufs = 0, rate = 0;
    std::string sameName;
    std::istringstream(json.out) >> peak >> lufs >> rate >> sameName;
    EXPECT_NEAR(peak, -26.0, 0.1);
    EXPECT_NEAR(lufs, -26.0, 0.1);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(sameName, "True") << "the file name survives JSON escaping";
}

// A linear fade-in over the whole sine keeps a third of its power (-4.77 dB
// RMS), at 24 bits as at 16, where the fade needs a float stage first.
TEST_F(Mevo, FadesReachEveryOutputWidth)
{
    WriteSine(Path("in.wav"), 3, -20);
    for (const char* bits : {"16", "24"}) {
        Outcome convert = Run("convert '" + Path("in.wav") + "' '" + Path("faded.wav") + "' --fade-in 3 --bits " + bits);
        ASSERT_EQ(convert.code, 0) << convert.err;
        EXPECT_EQ(convert.err, "") << "a fade as long as the piece is no mistake";
        Outcome rms = Run("analyze --json '" + Path("faded.wav") + "'",
                          "python3 -c 'import json,sys; print(json.load(sys.stdin)[\"files\"][0][\"channels\"][0][\"rms_dbfs\"])'");
        ASSERT_EQ(rms.code, 0) << rms.err;
        EXPECT_NEAR(std::stod(rms.out), -20 - 3.0103 - 4.7712, 0.05) << bits << "-bit output";
    }
    // A fade longer than the piece is cut to it, and the user told.
    Outcome longFade = Run("convert '" + Path("in.wav") + "' '" + Path("faded.wav") + "' --fade-in 10");
    ASSERT_EQ(longFade.code, 0) << longFade.err;
    EXPECT_EQ(longFade.err, "mevo: warning: " + Path("in.wav") + ": --fade-in 10 s is longer than the piece; cut to 3 s\n");
    Outcome cut = Run("analyze --json '" + Path("faded.wav") + "'",
                      "python3 -c 'import json,sys; print(json.load(sys.stdin)[\"files\"][0][\"channels\"][0][\"rms_dbfs\"])'");
    ASSERT_EQ(cut.code, 0) << cut.err;
    EXPECT_NEAR(std::stod(cut.out), -20 - 3.0103 - 4.7712, 0.05);

    // Declicks longer than half the piece are cut to half: the ramps meet in
    // the middle at full gain instead of silencing the piece.
    Outcome declicked = Run("convert '" + Path("in.wav") + "' '" + Path("declicked.wav") + "' --declick 1000000");
    ASSERT_EQ(declicked.code, 0) << declicked.err;
    EXPECT_NE(declicked.err.find("warning: " + Path("in.wav") +
                                 ": --declick 1000000 is longer than half the piece (132300 samples); cut to 66150\n"),
              std::string::npos)
        << declicked.err;
    Outcome peak = Run("analyze --json '" + Path("declicked.wav") + "'",
                       "python3 -c 'import json,sys; print(json.load(sys.stdin)[\"files\"][0][\"channels\"][0][\"peak_dbfs\"])'");
    ASSERT_EQ(peak.code, 0) << peak.err;
    EXPECT_NEAR(std::stod(peak.out), -20, 0.1);
}

// --quality sets the anti-aliasing filter with the interpolator, and high
// is the default: a 20 kHz tone from 96 kHz to 44.1 kHz passes whole only
// with the 511-tap filter of high; the shorter ones of the lower qualities
// cut into it.
TEST_F(Mevo, QualitySetsTheFilterAndHighIsTheDefault)
{
    ASSERT_EQ(RunLine("sox -n -r 96000 -c 1 -b 16 " + Quoted("tone.wav") + " synth 2 sine 20000 vol 0.5").code, 0);
    auto rms = [&](const std::string& name) {
        Outcome json = Run("analyze --json " + Quoted(name),
                           "python3 -c 'import json,sys; print(json.load(sys.stdin)[\"files\"][0][\"channels\"][0][\"rms_dbfs\"])'");
        return json.code == 0 ? std::stod(json.out) : 0.0;
    };
    const double in = rms("tone.wav");
    struct Case {
        const char* option;
        bool passes;
    } cases[] = {{"", true}, {"--quality high", true}, {"--quality medium", false}, {"--quality fast", false}};
    for (const Case& c : cases) {
        Outcome convert = Run("convert " + Quoted("tone.wav") + " " + Quoted("out.wav") + " --rate 44100 " + c.option);
        ASSERT_EQ(convert.code, 0) << c.option << ": " << convert.err;
        const double loss = in - rms("out.wav");
        if (c.passes) {
            EXPECT_LT(loss, 0.1) << c.option;
        } else {
            EXPECT_GT(loss, 3.0) << c.option;
        }
    }
}

// Errors name the file and the reason, exit non-zero, and leave no output.
TEST_F(Mevo, MissingAndDamagedFiles)
{
    WriteSine(Path("good.wav"), 1, -20);
    fs::copy_file(Path("good.wav"), Path("cut.wav"));
    fs::resize_file(Path("cut.wav"), 30);  // inside its fmt chunk: damaged, not merely cut short

    Outcome missing = Run("analyze '" + Path("none.wav") + "'");
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find(Path("none.wav") + ": cannot open (no such file)"), std::string::npos) << missing.err;

    Outcome damaged = Run("analyze '" + Path("good.wav") + "' '" + Path("cut.wav") + "'");
    EXPECT_EQ(damaged.code, 1);
    EXPECT_NE(damaged.err.find(Path("cut.wav") + ": cannot open (the file is damaged"), std::string::npos)
        << damaged.err;
    EXPECT_NE(damaged.out.find(Path("good.wav")), std::string::npos) << "the good file is still reported";

    // The components take names as Unicode text; one that is not UTF-8 is
    // refused with that said, not as a missing file.
    const std::string notUtf8 = "latin1 \xE9.wav";
    fs::copy_file(Path("good.wav"), Path(notUtf8));
    Outcome name = Run("analyze '" + Path(notUtf8) + "'");
    EXPECT_EQ(name.code, 1);
    EXPECT_NE(name.err.find("cannot open (the name is not UTF-8 text"), std::string::npos) << name.err;
    fs::remove(Path(notUtf8));

    // The parser's own reason, without MEVO_DEBUG.
    fs::copy_file(Path("good.wav"), Path("align3.wav"));
    {
        std::fstream file(Path("align3.wav"), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(32);
        file.write("\x03\x00", 2);
    }
    Outcome align = Run("analyze '" + Path("align3.wav") + "'");
    EXPECT_EQ(align.code, 1);
    EXPECT_NE(align.err.find(Path("align3.wav") + ": cannot open ("), std::string::npos) << align.err;
    EXPECT_NE(align.err.find("block align 3 does not fit 16-bit stereo)"), std::string::npos) << align.err;
    fs::remove(Path("align3.wav"));

    // What is no file says so in words.
    fs::create_directory(Path("folder"));
    ::mkfifo(Path("pipe").c_str(), 0600);
    struct Case {
        std::string arguments;
        std::string message;
    } notFiles[] = {
        {"analyze '" + Path("folder") + "'", Path("folder") + ": cannot open (is a directory)"},
        {"analyze '" + Path("pipe") + "'", Path("pipe") + ": cannot open (is a pipe; audio files are read with seeking"},
        {"convert '" + Path("good.wav") + "' '" + Path("folder") + "'", Path("folder") + ": cannot be written (is a directory)"},
    };
    for (const Case& c : notFiles) {
        Outcome outcome = Run(c.arguments);
        EXPECT_EQ(outcome.code, 1) << c.arguments;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.arguments << ": " << outcome.err;
    }
    fs::remove(Path("folder"));
    fs::remove(Path("pipe"));

    Outcome convert = Run("convert '" + Path("cut.wav") + "' '" + Path("out.wav") + "'");
    EXPECT_EQ(convert.code, 1);
    EXPECT_FALSE(fs::exists(Path("out.wav")));
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 6)
        << "no temporary output is left behind (registry, run.sh, stdout, stderr and the two inputs)";
}

// A recording cut short is read as far as whole frames go, with a warning
// that names the file and the missing share; one whose data size was left
// open by a streaming writer is whole.
TEST_F(Mevo, CutShortRecordingsAreReadWithAWarning)
{
    WriteSine(Path("whole.wav"), 1, -20);
    struct Case {
        const char* name;
        std::uintmax_t size;  // bytes kept; the header is 44
        bool openSize;        // data size 0xFFFFFFFF, as `ffmpeg -f wav pipe:` leaves it
        long frames;
        const char* warning;  // empty: none
    } cases[] = {
        {"half.wav", 44 + 88200 + 3, false, 22050, "cut short: 50.0% of the announced audio is missing"},
        {"nearly.wav", 44 + 176400 - 4, false, 44099, "cut short: less than 0.1% of the announced audio is missing"},
        {"streamed.wav", 44 + 176400, true, 44100, ""},
    };
    for (const Case& c : cases) {
        fs::copy_file(Path("whole.wav"), Path(c.name));
        fs::resize_file(Path(c.name), c.size);
        if (c.openSize) {
            std::fstream file(Path(c.name), std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(40);
            file.write("\xFF\xFF\xFF\xFF", 4);
        }
        const std::string warning = c.warning[0] ? "mevo: warning: " + Path(c.name) + ": " + c.warning + "\n" : "";
        Outcome analyze = Run("analyze --json '" + Path(c.name) + "'",
                              "python3 -c 'import json,sys; print(json.load(sys.stdin)[\"files\"][0][\"frames\"])'");
        EXPECT_EQ(analyze.code, 0) << c.name << ": " << analyze.err;
        EXPECT_EQ(analyze.err, warning) << c.name;
        EXPECT_EQ(std::atol(analyze.out.c_str()), c.frames) << c.name;

        Outcome convert = Run("convert '" + Path(c.name) + "' '" + Path("out.wav") + "' --bits 24");
        EXPECT_EQ(convert.code, 0) << c.name << ": " << convert.err;
        EXPECT_EQ(convert.err, warning) << c.name;
        Outcome out = Run("analyze '" + Path("out.wav") + "'");
        EXPECT_NE(out.out.find("(" + std::to_string(c.frames) + " frames)"), std::string::npos) << c.name << out.out;
    }
}

TEST_F(Mevo, CommandLineMistakes)
{
    WriteSine(Path("in.wav"), 1, -20);
    struct Case {
        std::string arguments;
        std::string message;
    } cases[] = {
        {"frobnicate", "unknown command"},
        {"analyze", "needs at least one FILE"},
        {"convert '" + Path("in.wav") + "'", "needs IN and OUT"},
        {"convert '" + Path("in.wav") + "' '" + Path("o.wav") + "' --bits 12", "--bits wants one of 16|24|float"},
        {"convert '" + Path("in.wav") + "' '" + Path("o.wav") + "' --gain loud", "--gain wants a number"},
        {"convert '" + Path("in.wav") + "' '" + Path("in.wav") + "'", "same file"},
        {"analyze --colour '" + Path("in.wav") + "'", "unknown option --colour"},
        {"convert '" + Path("in.wav") + "' '" + Path("o.wav") + "' --declick 0", "--declick wants a whole number from 1"},
        {"convert '" + Path("in.wav") + "' '" + Path("o.wav") + "' -r 48000", "unknown option -r"},
        {"analyze -j '" + Path("in.wav") + "'", "unknown option -j"},
    };
    for (const Case& c : cases) {
        Outcome outcome = Run(c.arguments);
        EXPECT_EQ(outcome.code, 2) << c.arguments;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.arguments << ": " << outcome.err;
    }
}

// Every command answers --help with its own lines; the whole list and the
// version are there too.
TEST_F(Mevo, HelpAndVersion)
{
    struct Case {
        std::string arguments;
        std::vector<std::string> says;
    } cases[] = {
        {"--help", {"analyze FILE", "convert IN OUT", "register, unregister", "Exit codes:"}},
        {"convert --help", {"convert IN OUT", "(default: high)", "8- and 16-bit PCM, A-law and mu-law", "Exit codes:"}},
        {"convert in.wav --rate 8000 --help", {"convert IN OUT"}},
        {"analyze --help", {"analyze FILE"}},
        {"demo -h", {"demo"}},
        {"register --help", {"register, unregister"}},
        {"unregister --help", {"register, unregister"}},
        {"--version", {"mevo 1."}},
    };
    for (const Case& c : cases) {
        Outcome outcome = Run(c.arguments);
        EXPECT_EQ(outcome.code, 0) << c.arguments << ": " << outcome.err;
        for (const auto& text : c.says) EXPECT_NE(outcome.out.find(text), std::string::npos) << c.arguments << ": " << text;
    }
    EXPECT_EQ(Run("convert --help").out.find("analyze FILE"), std::string::npos) << "only the command's own lines";
}

// Registration by hand, and automatically when nothing is registered.
TEST_F(Mevo, RegistersBothModules)
{
    Outcome reg = Run("register");
    ASSERT_EQ(reg.code, 0) << reg.err;
    EXPECT_NE(reg.out.find("libmevoaudec.so"), std::string::npos);
    EXPECT_NE(reg.out.find("libmevocomponents.so"), std::string::npos);
    EXPECT_EQ(Run("unregister").code, 0);

    Outcome demo = Run("demo");
    EXPECT_EQ(demo.code, 0) << demo.err;
    EXPECT_NE(demo.out.find("integrated loudness"), std::string::npos) << demo.out;
}

}  // namespace

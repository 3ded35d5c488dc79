// Where mevo convert writes OUT, and what becomes of standard output and of
// the temporary when something goes wrong.
#include "mevo_fixture.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace {

using namespace mevo_test;
namespace fs = std::filesystem;

class MevoOutput : public Mevo {
protected:
    // Files in the folder whose names mark a temporary of convert.
    int Temporaries() const
    {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(m_dir))
            count += entry.path().filename().string().find(".part-") != std::string::npos;
        return count;
    }

    // Frames of a WAV as mevo analyze reads it.
    long Frames(const std::string& name) const
    {
        Outcome frames = Run("analyze --json " + Quoted(name),
                             "python3 -c 'import json,sys; print(json.load(sys.stdin)[\"files\"][0][\"frames\"])'");
        return frames.code == 0 ? std::stol(frames.out) : -1;
    }
};

TEST_F(MevoOutput, LinkIsWrittenThroughAndStays)
{
    WriteSine(Path("in.wav"), 1, -20);
    struct Case {
        const char* what;
        bool targetExists;
    } cases[] = {{"a link to a file", true}, {"a link to a file not made yet", false}};
    for (const Case& c : cases) {
        fs::remove(Path("target.wav"));
        fs::remove(Path("out.wav"));
        if (c.targetExists) {
            std::ofstream(Path("target.wav")) << "an older file";
            fs::permissions(Path("target.wav"), fs::perms(0640));
        }
        fs::create_symlink("target.wav", Path("out.wav"));
        Outcome convert = Run("convert " + Quoted("in.wav") + " " + Quoted("out.wav") + " --bits 24");
        ASSERT_EQ(convert.code, 0) << c.what << ": " << convert.err;
        EXPECT_TRUE(fs::is_symlink(Path("out.wav"))) << c.what;
        EXPECT_EQ(fs::read_symlink(Path("out.wav")), "target.wav") << c.what;
        EXPECT_EQ(Frames("target.wav"), 44100) << c.what;
        if (c.targetExists) {
            EXPECT_EQ(fs::status(Path("target.wav")).permissions(), fs::perms(0640)) << c.what;
        }
        EXPECT_EQ(Temporaries(), 0) << c.what;
    }
}

// A device or a FIFO is written into and stays what it was; standard
// output carries the audio, and the result line goes to standard error.
// Where the output cannot seek, the header's sizes say "to the end".
TEST_F(MevoOutput, WhatIsNoRegularFileIsWrittenIntoDirectly)
{
    WriteSine(Path("in.wav"), 1, -20);
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    const std::string convert = Program() + " convert " + Quoted("in.wav") + " ";
    struct Case {
        const char* what;
        std::string line;
        bool resultOnStandardError;
    } cases[] = {
        {"a FIFO", "cat " + Quoted("fifo") + " >" + Quoted("captured.wav") + " & " + convert + Quoted("fifo") + "; wait",
         false},
        {"standard output into a file", convert + "- >" + Quoted("captured.wav"), true},
        {"standard output into a pipe", convert + "- | cat >" + Quoted("captured.wav"), true},
    };
    for (const Case& c : cases) {
        fs::remove(Path("captured.wav"));
        Outcome outcome = RunLine(c.line);
        ASSERT_EQ(outcome.code, 0) << c.what << ": " << outcome.err;
        const std::string& result = c.resultOnStandardError ? outcome.err : outcome.out;
        EXPECT_NE(result.find(": PCM 16-bit, 2 channels, 44100 Hz, 1.000 s"), std::string::npos) << c.what << result;
        EXPECT_EQ(Frames("captured.wav"), 44100) << c.what;
        EXPECT_EQ(Temporaries(), 0) << c.what;
    }
    EXPECT_EQ(fs::status(Path("fifo")).type(), fs::file_type::fifo);

    // The null device's numbers, on a node of our own: never /dev/null itself.
    if (::mknod(Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "mknod needs root";
    Outcome device = Run("convert " + Quoted("in.wav") + " " + Quoted("null"));
    ASSERT_EQ(device.code, 0) << device.err;
    struct stat st{};
    ASSERT_EQ(::stat(Path("null").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3)) << "the device is not replaced";
}

// On a terminal the progress bar gives way before the result line, which
// then starts a line of its own.
TEST_F(MevoOutput, ProgressBarIsErasedBeforeTheResult)
{
    WriteSine(Path("long.wav"), 10, -20);
    Outcome terminal = RunLine("script -qec \"" + Program() + " convert " + Quoted("long.wav") + " " + Quoted("out.wav") +
                               " --rate 48000\" /dev/null");
    ASSERT_EQ(terminal.code, 0) << terminal.err;
    const std::size_t erased = terminal.out.rfind("\r\033[K"), result = terminal.out.find(Path("out.wav") + ": PCM");
    ASSERT_NE(erased, std::string::npos) << terminal.out;
    ASSERT_NE(result, std::string::npos) << terminal.out;
    EXPECT_EQ(erased + 4, result) << terminal.out;
}

TEST_F(MevoOutput, StandardOutputThatCannotBeWrittenFails)
{
    WriteSine(Path("in.wav"), 1, -20);
    for (const std::string& arguments : {"analyze --json " + Quoted("in.wav"), "analyze " + Quoted("in.wav"),
                                        std::string("--help"), std::string("--version"), std::string("convert --help")}) {
        Outcome full = RunLine(Program() + " " + arguments + " >/dev/full");
        EXPECT_EQ(full.code, 1) << arguments;
        EXPECT_NE(full.err.find("standard output cannot be written (No space left on device)"), std::string::npos)
            << arguments << ": " << full.err;
    }
}

// A conversion ended by a signal leaves neither OUT nor its temporary; a
// signal that whoever started mevo ignored stays ignored.
TEST_F(MevoOutput, SignalsLeaveNothingBehind)
{
    // Long enough to be caught while it writes: two minutes resampled at
    // the highest quality.
    WriteSine(Path("in.wav"), 120, -20);
    struct Case {
        int signal;
        bool ignoredByParent;
    } cases[] = {{SIGINT, false}, {SIGHUP, false}, {SIGPIPE, false}, {SIGTERM, false}, {SIGINT, true}};
    for (const Case& c : cases) {
        fs::remove(Path("out.wav"));
        const std::string in = Path("in.wav"), out = Path("out.wav");
        // The ignored signal as a shell's background job has it.
        std::vector<std::string> args = {"/bin/sh", "-c",
                                         std::string(c.ignoredByParent ? "trap '' INT; " : "") + "exec \"$0\" \"$@\"",
                                         MEVO_EXE, "convert", in, out, "--rate", "48000"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int s : {SIGINT, SIGHUP, SIGPIPE, SIGTERM}) sigaddset(&defaults, s);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, &attributes, argv.data(), environ), 0);
        posix_spawnattr_destroy(&attributes);

        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Temporaries() == 0 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(Temporaries(), 1) << "the conversion did not start writing";
        ::kill(pid, c.signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (c.ignoredByParent) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "signal " << c.signal;
            EXPECT_EQ(Frames("out.wav"), 48000 * 120) << "signal " << c.signal;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "signal " << c.signal;
            EXPECT_FALSE(fs::exists(out)) << "signal " << c.signal;
        }
        EXPECT_EQ(Temporaries(), 0) << "signal " << c.signal;
    }
}

}  // namespace

// A write past the process's file-size limit fails with its reason and
// leaves neither OUT nor its temporary, where the signal would end mevo
// with the temporary left.
TEST_F(MevoOutput, WritesPastTheFileSizeLimitFailAndLeaveNothing)
{
    WriteSine(Path("in.wav"), 5, -20);
    std::vector<std::string> commands = {"convert " + Quoted("in.wav") + " " + Quoted("out.wav") + " --rate 48000"};
    if (RunLine("lame --quiet " + Quoted("in.wav") + " " + Quoted("in.mp3")).code == 0)
        commands.push_back("decode " + Quoted("in.mp3") + " -o " + Quoted("out.wav"));
    for (const std::string& command : commands) {
        // 100 KiB: room for the index, not for five seconds of PCM.
        const Outcome r = RunLine("ulimit -f 100; " + Program() + " " + command);
        EXPECT_EQ(r.code, 1) << command << ": " << r.err;
        EXPECT_NE(r.err.find("out.wav: writing failed (the file-size limit was reached)"), std::string::npos)
            << command << ": " << r.err;
        EXPECT_FALSE(fs::exists(Path("out.wav"))) << command;
        EXPECT_EQ(Temporaries(), 0) << command;
    }
}

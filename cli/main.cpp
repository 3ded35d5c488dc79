// mevo: the command-line host of the MevoAuDec library.
#include "arguments.h"
#include "commands.h"
#include "failure.h"
#include "registration.h"

#include <mevoaudec/activation.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

using namespace mevo::cli;

struct Command {
    const char* name;
    int (*run)(const Args&);
    const char* usage;
    bool usesModules;  // registers the modules first when they are not
};

// In the order `mevo --help` lists them.
const Command kCommands[] = {
    {"analyze", RunAnalyze, kAnalyzeUsage, true},
    {"config", RunConfig, kConfigUsage, false},
    {"convert", RunConvert, kConvertUsage, true},
    {"decode", RunDecode, kDecodeUsage, true},
    {"demo", RunDemo, kDemoUsage, true},
    {"index", RunIndex, kIndexUsage, true},
    {"info", RunInfo, kInfoUsage, true},
    {"register", RunRegister, kRegisterUsage, false},
    {"unregister", RunUnregister, kRegisterUsage, false},
};

constexpr const char* kFooter = R"(
Input files: WAV (PCM 8/16/24/32-bit, float, A-law, mu-law, extensible),
RF64 and Wave64. The registry lives in $MEVO_REGISTRY_DIR, else
$XDG_CONFIG_HOME/mevoaudec, else ~/.config/mevoaudec. With MEVO_DEBUG=1 the
components say on standard error what they do.

Exit codes:
  0  success
  1  a file could not be read, measured, converted or written
  2  the command line is wrong
  3  the library or its components cannot be found or registered
  4  an asked-for feature is not available in this build yet
130  interrupted (mevo index: the passes are cancelled)
)";

std::string Help()
{
    std::string text =
        "usage: mevo COMMAND [ARGUMENTS]\n       mevo COMMAND --help\n       mevo --version\n\nCommands:\n";
    const char* last = nullptr;
    for (const Command& c : kCommands)
        if (c.usage != last) text += last = c.usage;
    return text + kFooter;
}

// --help or -h among the options, before any "--".
bool AsksForHelp(const Args& args)
{
    auto end = std::find(args.begin(), args.end(), "--");
    return std::find_if(args.begin(), end, [](const std::string& a) { return a == "--help" || a == "-h"; }) != end;
}

int Dispatch(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs(Help().c_str(), stderr);
        return kExitUsage;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        std::fputs(Help().c_str(), stdout);
        return kExitOk;
    }
    if (name == "--version") {
        std::printf("mevo %s\n", MEVO_VERSION);
        return kExitOk;
    }
    const Command* command = nullptr;
    for (const Command& c : kCommands)
        if (name == c.name) command = &c;
    if (!command) throw CUsageError("unknown command \"" + name + "\"");
    Args args(argv + 2, argv + argc);
    if (AsksForHelp(args)) {
        std::printf("usage:\n%s%s", command->usage, kFooter);
        return kExitOk;
    }
    if (command->usesModules) EnsureRegistered();
    return command->run(args);
}

// Results that never reached their reader are a failure like any other: a
// full disk, a pipe closed with SIGPIPE ignored, a file system that fails
// at close.
bool StandardOutputClosed()
{
    errno = 0;
    bool failed = std::fflush(stdout) != 0 || std::ferror(stdout);
    int why = errno;
    if (std::fclose(stdout) != 0 && !failed) {
        failed = true;
        why = errno;
    }
    if (failed)
        std::fprintf(stderr, "mevo: standard output cannot be written (%s)\n",
                     why ? std::strerror(why) : "a write failed");
    return !failed;
}

}  // namespace

int main(int argc, char** argv)
{
    // A write past the file-size limit then fails with its reason and the
    // command removes its temporary, instead of the signal ending mevo with
    // the temporary left beside OUT or the index.
    std::signal(SIGXFSZ, SIG_IGN);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int code = kExitOk;
    try {
        code = Dispatch(argc, argv);
    } catch (const CUsageError& e) {
        std::fprintf(stderr, "mevo: %s\nRun `mevo --help` for the commands and options.\n", e.what());
        code = kExitUsage;
    } catch (const CFailure& e) {
        std::fprintf(stderr, "mevo: %s\n", e.what());
        code = e.Code();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mevo: %s\n", e.what());
        code = kExitFileFailed;
    }
    if (!StandardOutputClosed() && code == kExitOk) code = kExitFileFailed;
    CoUninitialize();
    return code;
}

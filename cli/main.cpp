// mevo: the command-line host of the MevoAuDec library.
#include "arguments.h"
#include "commands.h"
#include "failure.h"
#include "registration.h"

#include <mevoaudec/activation.h>

#include <cstdio>
#include <cstring>
#include <exception>

namespace {

constexpr const char* kHelp = R"(usage: mevo COMMAND [ARGUMENTS]

Commands:
  analyze FILE... [--json]
        Peak, mean and RMS levels in dBFS and the DC offset of every channel,
        and the BS.1770 integrated loudness in LUFS. Several files are
        measured in parallel, one per core. --json prints JSON.
  convert IN.wav OUT.wav [options]
        --rate HZ                 output sample rate (4000 to 768000)
        --channels 1|2            output channel count
        --bits 16|24|float        output samples (default: like the input)
        --gain DB                 gain in decibels (-120 to 60)
        --mix normal|left|right|mix
                                  which input channels feed the output
        --fade-in S, --fade-out S linear fades, in seconds
        --declick N               declicks of N samples at both ends
        --quality fast|default|medium|high
                                  resampling quality
        OUT is written under a temporary name and appears only when done.
  demo  Writes a short test signal, then analyses and converts it.
  register, unregister
        Registers (unregisters) the library and its components for this
        user. Other commands register them on first use.

Input files: WAV (PCM 8/16/24/32-bit, float, A-law, mu-law, extensible),
RF64 and Wave64. The registry lives in $MEVO_REGISTRY_DIR, else
$XDG_CONFIG_HOME/mevoaudec, else ~/.config/mevoaudec. With MEVO_DEBUG=1 the
components say on standard error why they refuse a file.

Exit codes:
  0  success
  1  a file could not be read, measured, converted or written
  2  the command line is wrong
  3  the library or its components cannot be found or registered
  4  an asked-for feature is not available in this build yet
)";

int Dispatch(int argc, char** argv)
{
    using namespace mevo::cli;
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "help")) {
        std::fputs(kHelp, argc < 2 ? stderr : stdout);
        return argc < 2 ? kExitUsage : kExitOk;
    }
    std::string command = argv[1];
    Args args(argv + 2, argv + argc);
    if (command == "register") return RunRegister(args);
    if (command == "unregister") return RunUnregister(args);

    using Runner = int (*)(const Args&);
    Runner run = command == "analyze" ? RunAnalyze : command == "convert" ? RunConvert : command == "demo" ? RunDemo : nullptr;
    if (!run) throw CUsageError("unknown command \"" + command + "\"");
    EnsureRegistered();
    return run(args);
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace mevo::cli;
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
    std::fflush(stdout);
    CoUninitialize();
    return code;
}

// The exit codes of mevo, as `mevo --help` lists them.
#pragma once

namespace mevo::cli {

enum ExitCode : int {
    kExitOk = 0,
    kExitFileFailed = 1,     // a file could not be read, measured, converted or written
    kExitUsage = 2,          // the command line is wrong
    kExitNoComponents = 3,   // the library or its components cannot be found or registered
    kExitNotAvailable = 4,   // an asked-for feature is not available in this build
};

}  // namespace mevo::cli

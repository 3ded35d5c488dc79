// The subcommands of mevo. Each takes the arguments after its name and
// returns the exit code; failures come as CFailure or CUsageError.
#pragma once

#include "exit_codes.h"

#include <string>
#include <vector>

namespace mevo::cli {

using Args = std::vector<std::string>;

int RunRegister(const Args& args);
int RunUnregister(const Args& args);
int RunAnalyze(const Args& args);
int RunConvert(const Args& args);
int RunDemo(const Args& args);

}  // namespace mevo::cli

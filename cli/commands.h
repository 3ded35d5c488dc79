// The subcommands of mevo. Each takes the arguments after its name and
// returns the exit code; failures come as CFailure or CUsageError. Each
// has its lines of `mevo --help`, which `mevo NAME --help` prints alone.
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
int RunDecode(const Args& args);
int RunInfo(const Args& args);
int RunIndex(const Args& args);
int RunConfig(const Args& args);
// The data-rate limit of the user's settings in KB/s; 0 when there is none.
unsigned ConfiguredDataRateLimit();

extern const char kRegisterUsage[];
extern const char kAnalyzeUsage[];
extern const char kConvertUsage[];
extern const char kDemoUsage[];
extern const char kDecodeUsage[];
extern const char kInfoUsage[];
extern const char kIndexUsage[];
extern const char kConfigUsage[];

}  // namespace mevo::cli

// mevo analyze FILE... [--json]: files are measured in parallel, one per
// core; results print in the order the files were named.
#include "analysis_report.h"
#include "arguments.h"
#include "commands.h"
#include "failure.h"
#include "file_analysis.h"

#include <cstdio>

namespace mevo::cli {

const char kAnalyzeUsage[] = R"(  analyze FILE... [--json]
        Peak, mean and RMS levels in dBFS and the DC offset of every channel,
        and the BS.1770 integrated loudness in LUFS. Several files are
        measured in parallel, one per core. --json prints JSON.
)";

int RunAnalyze(const Args& args)
{
    // No option takes a value here, so the word after --json is still a FILE.
    CArguments arguments(args, {}, {"json"});
    if (arguments.Positional().empty()) throw CUsageError("analyze needs at least one FILE");
    std::vector<FileAnalysis> results = AnalyzeFiles(arguments.Positional());
    // JSON includes the failed files with their errors; the text form skips them, and they appear
    // only in the error loop below.
    if (arguments.Has("json")) std::fputs(AnalysisJson(results).c_str(), stdout);
    else
        for (const auto& r : results)
            if (r.error.empty()) std::fputs(AnalysisText(r).c_str(), stdout);
    for (const auto& r : results)
        if (r.error.empty() && !r.warning.empty()) Warn(r.path, r.warning);
    // Every failure is printed, but the first one in argument order sets the exit code: results of
    // ok, 3 and 4 return 3.
    int code = kExitOk;
    for (const auto& r : results) {
        if (r.error.empty()) continue;
        std::fprintf(stderr, "mevo: %s\n", r.error.c_str());
        if (code == kExitOk) code = r.code;
    }
    return code;
}

}  // namespace mevo::cli

// mevo index FILE... [--index PATH] [-j N] [--details] [--json]: the frame
// index of each MPEG audio file, written by an indexer of the library beside
// the file (FILE.mvm) or at PATH, N files at once, with a line or JSON object
// per file. Ctrl-C cancels every pass.
#include "arguments.h"
#include "commands.h"
#include "decoded_source.h"
#include "failure.h"
#include "frame_index_writer.h"
#include "json_writer.h"
#include "progress_bar.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>

namespace mevo::cli {
namespace {

// 128 + SIGINT, as a shell reports a program that Ctrl-C ended.
constexpr int kExitInterrupted = 130;

// Set by Ctrl-C (or another ending signal): every pass is cancelled.
volatile std::sig_atomic_t g_interrupted = 0;

// Only sets a flag, since little else is allowed inside a signal handler. The passes ask for it
// through the callback Index hands them, and RunIndex reads it once more for the exit code.
extern "C" void OnInterrupt(int) { g_interrupted = 1; }

// Catches the ending signals while it lives, and puts back what was there.
class CInterruptCatcher {
public:
    // The zeroed action carries no flags, so the handler stays installed after the first signal
    // and a second Ctrl-C merely sets the flag again. Each earlier action is saved under its
    // signal's index in kSignals, which the destructor relies on.
    CInterruptCatcher()
    {
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &m_previous[i]);
    }
    ~CInterruptCatcher()
    {
        for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &m_previous[i], nullptr);
    }
    // A copy would put the saved actions back a second time, when it ends itself.
    CInterruptCatcher(const CInterruptCatcher&) = delete;
    CInterruptCatcher& operator=(const CInterruptCatcher&) = delete;

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction m_previous[std::size(kSignals)] {};
};

// The pass's summary, as the indexer's details text gives it.
struct IndexSummary {
    long frames = 0;
    int layer = 0;
    std::string version;  // "1", "2", "2.5"
    long sampleRate = 0;
    int channels = 0;
    bool vbr = false;
    long kbps = 0;
    double seconds = 0;
};

struct IndexResult {
    std::string path;
    std::string indexPath;
    // Filled only when the pass succeeded, otherwise error is. Text dereferences it without a
    // check, so test it first.
    std::optional<IndexSummary> summary;
    std::string details;  // the indexer's text, lines ending in \n
    std::string error;
};

// Tries every pattern on every line. sscanf stops at the first literal that differs, before it
// stores anything, so a line changes only the fields of its own pattern and the order of lines
// does not matter. "MPEG Audio: 1000 frames, layer 3" gives frames 1000 and layer 3; a field whose
// line is absent keeps its default.
IndexSummary Parse(const std::string& details)
{
    IndexSummary s;
    std::istringstream lines(details);
    // One byte larger than the widths %7 and %15 below, for the terminator.
    char vbr[8] = {}, version[16] = {};
    for (std::string line; std::getline(lines, line);) {
        std::sscanf(line.c_str(), "MPEG Audio: %ld frames, layer %d", &s.frames, &s.layer);
        std::sscanf(line.c_str(), "Sample rate: %ld, channels: %d", &s.sampleRate, &s.channels);
        // Both conversions must succeed before the word is compared, so that other lines leave the
        // flag alone.
        if (std::sscanf(line.c_str(), "VBR: %7[A-Za-z], bitrate: %ld", vbr, &s.kbps) == 2) s.vbr = std::string(vbr) == "Yes";
        // The starred conversion skips the emphasis and is not counted, so a match returns 1.
        // "2_LFN" is shown as "2"; other versions, such as "2.5", are kept as they stand.
        if (std::sscanf(line.c_str(), "Emphasis: %*[^,], Version: %15s", version) == 1) s.version = version == std::string("2_LFN") ? "2" : version;
        std::sscanf(line.c_str(), "Duration (sec.): %lf", &s.seconds);
    }
    return s;
}

// Runs on the worker threads, where an exception leaving the thread function would end the
// program. A CFailure therefore becomes the error text of this file, and the worker goes on to the
// next one.
IndexResult Index(const std::string& path, const std::string& indexPath, CProgressBar& bar)
{
    IndexResult r{path, indexPath, std::nullopt, {}, {}};
    try {
        // The callback receives the percent gained since the last call, not the total, so it can
        // be added to the shared bar directly. A successful pass adds up to 100.
        r.details = WriteFrameIndex(
            path, indexPath, [&](unsigned percent) { bar.Advance(percent); }, [] { return g_interrupted != 0; });
        r.summary = Parse(r.details);
    } catch (const CFailure& e) {
        r.error = e.what();
    }
    return r;
}

// Needs r.summary to be set. A limit of 0 means none, and the remark on reading speed is left out.
std::string Text(const IndexResult& r, DWORD limit)
{
    const IndexSummary& s = *r.summary;
    // Holds only the figures. The two paths are joined as strings outside it, so their length
    // cannot cut the line short.
    char line[256];
    std::snprintf(line, sizeof line, ": %ld frames, layer %d, MPEG %s, %ld Hz, %d channel%s, %s, %ld kbit/s, %.3f s", s.frames,
                  s.layer, s.version.c_str(), s.sampleRate, s.channels, s.channels == 1 ? "" : "s", s.vbr ? "VBR" : "CBR",
                  s.kbps, s.seconds);
    std::string text = r.path + line + " -> " + r.indexPath;
    if (limit) text += " (read at up to " + std::to_string(limit) + " KB/s)";
    return text + "\n";
}

// Unlike the text output, this also describes a file that failed: its paths and error appear
// without the summary fields. The details need both the option and a summary.
void Json(CJsonWriter& json, const IndexResult& r, DWORD limit, bool details)
{
    json.BeginObject();
    json.String("file", r.path);
    json.String("index", r.indexPath);
    if (r.summary) {
        const IndexSummary& s = *r.summary;
        json.Number("frames", double(s.frames));
        json.Number("layer", s.layer);
        json.String("version", s.version);
        json.Number("sample_rate", double(s.sampleRate));
        json.Number("channels", s.channels);
        json.String("bitrate_mode", s.vbr ? "VBR" : "CBR");
        json.Number("kbps", double(s.kbps));
        json.Number("seconds", s.seconds);
        if (details) json.String("details", r.details);
    }
    // Always present, as null when no limit is set, so that readers find the key in each object.
    json.Number("data_rate_limit_kbps", limit ? std::optional<double>(limit) : std::nullopt);
    if (!r.error.empty()) json.String("error", r.error);
    json.EndObject();
}

}  // namespace

const char kIndexUsage[] = R"(  index FILE... [--index PATH] [-j N] [--details] [--json]
        Writes the frame index of each MPEG audio file to FILE.mvm (or PATH,
        for one FILE), where mevo decode and info find it, and prints per
        file its frames, layer, version, rate, channels, CBR or VBR, mean
        kbit/s and seconds. -j/--jobs N indexes N files at once (default:
        the cores). --details adds the indexer's own description; --json
        prints JSON. Reads are paced by the data-rate limit of the settings
        (LimitDataRate, DataRateLimit) when it is set. Ctrl-C cancels the
        passes, leaves no unfinished index and exits with 130.
)";

int RunIndex(const Args& args)
{
    // Rewrites the short option into the long one before parsing: "-j4" becomes "--jobs=4", while
    // a lone "-j" becomes "--jobs" and leaves its number in the next argument.
    Args longForms;
    for (const std::string& arg : args)
        longForms.push_back(arg == "-j" ? "--jobs" : arg.rfind("-j", 0) == 0 && arg.size() > 2 ? "--jobs=" + arg.substr(2) : arg);
    CArguments a(longForms, {"index", "jobs"}, {"details", "json"});
    const std::vector<std::string>& files = a.Positional();
    if (files.empty()) throw CUsageError("index needs at least one FILE");
    const std::optional<std::string> indexPath = a.Text("index");
    if (indexPath && files.size() != 1) throw CUsageError("--index names the index of one FILE");
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of one.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const auto jobs = static_cast<std::size_t>(a.Integer("jobs", 1, 1024).value_or(long(cores)));
    const DWORD limit = ConfiguredDataRateLimit();

    // Lives until the function returns, so a Ctrl-C while the results are being printed is also
    // caught and reported in the exit code.
    const CInterruptCatcher catcher;
    g_interrupted = 0;
    // Sized in full before a thread starts and not resized after, so each worker can write its own
    // slot without a lock, and the output keeps the order of the command line.
    std::vector<IndexResult> results(files.size());
    {
        // A percent per file; erased before the result lines.
        std::uint64_t bytes = 0;
        // The sizes only feed the bar's time estimate. A file whose size cannot be read adds
        // nothing here; its pass reports the reason.
        for (const std::string& file : files) {
            std::error_code ec;
            const std::uintmax_t size = std::filesystem::file_size(file, ec);
            if (!ec) bytes += size;
        }
        // Each file counts 100 units whatever its size, so three files make a bar of 300.
        // 1,600,000 bytes in all are estimated as 100 seconds.
        CProgressBar bar("index", 100 * files.size(), IndexingSeconds(bytes));
        // The increment hands every index to exactly one worker, and a worker ends once its number
        // reaches the file count. After Ctrl-C the remaining files are still claimed, but their
        // passes meet the set flag when they first poll it.
        std::atomic<std::size_t> next{0};
        const auto work = [&] {
            for (std::size_t i; (i = next++) < files.size();)
                results[i] = Index(files[i], indexPath ? *indexPath : CDecodedSource::DefaultIndexPath(files[i]), bar);
        };
        std::vector<std::thread> workers;
        // Counts from 1 because the calling thread works too: 8 jobs and 3 files start two
        // threads, and the caller is the third.
        for (std::size_t w = 1; w < std::min(jobs, files.size()); ++w) workers.emplace_back(work);
        work();
        // The threads use the bar, the counter and the results by reference, so they must all end
        // before this block does.
        for (std::thread& worker : workers) worker.join();
    }
    if (a.Has("json")) {
        CJsonWriter json;
        json.BeginArray();
        for (const IndexResult& r : results) Json(json, r, limit, a.Has("details"));
        json.EndArray();
        std::printf("%s\n", json.Text().c_str());
    } else {
        // A failed file has no summary and gets no line here; its error goes to standard error
        // below, in JSON mode as well.
        for (const IndexResult& r : results) {
            if (!r.summary) continue;
            std::fputs(Text(r, limit).c_str(), stdout);
            if (a.Has("details")) std::fputs(r.details.c_str(), stdout);
        }
    }
    int code = kExitOk;
    for (const IndexResult& r : results) {
        if (r.error.empty()) continue;
        std::fprintf(stderr, "mevo: %s\n", r.error.c_str());
        code = kExitFileFailed;
    }
    // An interruption outranks a failed file, so cancelled passes end in 130 although each has set
    // an error.
    return g_interrupted ? kExitInterrupted : code;
}

}  // namespace mevo::cli

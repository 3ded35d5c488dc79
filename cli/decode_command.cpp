// mevo decode IN [-o OUT.wav] [--start S] [--end S] [--index PATH]
// [--no-index] [-j N] [--json]: compressed audio through the audio decoder into a 16-bit PCM
// WAV file, written as COutputFile says.
#include "arguments.h"
#include "commands.h"
#include "decoded_source.h"
#include "failure.h"
#include "json_writer.h"
#include "output_file.h"
#include "progress_bar.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace mevo::cli {
namespace {

// "-o X" and "-j N" (also "-jN") as their long forms.
Args LongForms(const Args& args)
{
    // CArguments refuses single-dash options, so these are rewritten first. "-o X" becomes
    // "--output" with X following as its value, and "-j4" becomes "--jobs=4".
    Args out;
    for (const std::string& arg : args) {
        if (arg == "-o") out.push_back("--output");
        else if (arg == "-j") out.push_back("--jobs");
        else if (arg.size() > 2 && arg.compare(0, 2, "-j") == 0) out.push_back("--jobs=" + arg.substr(2));
        else out.push_back(arg);
    }
    return out;
}

// IN with its extension replaced by ".wav"; ".decoded.wav" where that is IN.
std::string DefaultOutput(const std::string& in)
{
    std::filesystem::path out(in);
    out.replace_extension(".wav");
    if (out == std::filesystem::path(in)) out.replace_extension(".decoded.wav");
    return out.string();
}

}  // namespace

const char kDecodeUsage[] = R"(  decode IN [-o OUT.wav] [--start S] [--end S] [--index PATH] [--no-index] [-j N] [--json]
        Compressed audio to 16-bit PCM WAV: ADPCM, A-law, mu-law and MPEG
        audio in WAV, RF64 or Wave64, and MPEG audio files with their frame
        index (--index, by default IN.mvm), written first if missing or
        stale, as by `mevo index IN` (--no-index: refused). --start, --end:
        the range, in seconds. -j/--jobs N decodes MPEG audio on N cores
        (default: all), the same to the byte as on one. OUT defaults to IN
        with the extension .wav, written as for convert. --json: as JSON.
)";

int RunDecode(const Args& args)
{
    // hardware_concurrency may return 0 when the count is unknown; one job is the least that
    // works.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    CArguments a(LongForms(args), {"output", "start", "end", "index", "jobs"}, {"json", "no-index"});
    if (a.Positional().size() != 1) throw CUsageError("decode needs one IN");
    const std::string& inPath = a.Positional()[0];
    const std::string outPath = a.Text("output").value_or(DefaultOutput(inPath));
    const double start = a.Number("start", 0, 1e9).value_or(0.0);
    // -1 means up to the end of the audio. The option's range starts at 0, so a user cannot type
    // it.
    const double stop = a.Number("end", 0, 1e9).value_or(-1.0);
    // Start defaults to 0, so "--end 0" alone is refused as well.
    if (a.Has("end") && stop <= start) throw CUsageError("--end must come after --start");
    const auto jobs = unsigned(a.Integer("jobs", 1, 1024).value_or(long(cores)));
    std::error_code ec;
    if (std::filesystem::equivalent(inPath, outPath, ec)) throw CUsageError("OUT is the same file as IN; choose another name");

    // Opens the input and, unless --no-index is given, may write a frame index. It comes before
    // the output is opened, so an undecodable input fails first. The pcm reference below points
    // into this object.
    const CDecodedSource source(inPath, a.Text("index").value_or(""), !a.Has("no-index"));
    const WAVEFORMATEX& pcm = source.PcmFormat();
    COutputFile output(outPath);
    std::uint64_t written = 0;
    {
        // Erased before the result line.
        const double seconds = (stop < 0 ? source.Seconds() : stop) - start;
        // Expected PCM bytes: 10 s of 16-bit stereo at 44100 Hz is 1764000. A source of unknown
        // length reports 0 seconds, so a later start makes the difference negative; it is clamped
        // because a negative double cannot be converted to an unsigned count.
        CProgressBar progress("decode", std::uint64_t(std::max(0.0, seconds) * pcm.nAvgBytesPerSec), seconds);
        written = WriteDecodedWav(source, output.Descriptor(), outPath, start, stop, jobs,
                                  [&](std::uint64_t bytes) { progress.Advance(bytes); });
    }
    // Reached only when the whole range was decoded and the writer closed, since failures throw
    // past it.
    output.Commit();

    // The length reported comes from the bytes written, not from the range asked for.
    const std::uint64_t frames = written / pcm.nBlockAlign;
    // When the audio itself goes to standard output, the report moves to standard error, in JSON
    // form too, so the two do not mix.
    FILE* report = output.IsStandardOutput() ? stderr : stdout;
    if (a.Has("json")) {
        CJsonWriter json;
        json.BeginObject();
        json.String("input", inPath);
        json.String("output", outPath);
        json.String("format", source.FormatName());
        json.Number("channels", pcm.nChannels);
        json.Number("sample_rate", pcm.nSamplesPerSec);
        // Reports the frame decoding starts at, truncated as Decode does it: 1.00001 s at 44100 Hz
        // is 44100.441 frames, so frame 44100 and a start of 1.
        json.Number("start", double(std::uint64_t(std::trunc(pcm.nSamplesPerSec * start))) / pcm.nSamplesPerSec);
        json.Number("frames", double(frames));
        json.Number("seconds", double(frames) / pcm.nSamplesPerSec);
        json.EndObject();
        std::fprintf(report, "%s\n", json.Text().c_str());
    } else {
        std::fprintf(report, "%s: PCM 16-bit, %u channel%s, %u Hz, %.3f s from %s\n", outPath.c_str(), pcm.nChannels,
                     pcm.nChannels == 1 ? "" : "s", pcm.nSamplesPerSec, double(frames) / pcm.nSamplesPerSec,
                     source.FormatName().empty() ? inPath.c_str() : (source.FormatName() + " " + inPath).c_str());
    }
    return kExitOk;
}

}  // namespace mevo::cli

// mevo demo: the main job on a signal of its own, for a first run with no
// file at hand. It writes ten seconds of a stereo test signal through the
// WAV writer, analyses it, converts it to 24-bit 6 dB quieter, and analyses
// the result; the files live in a temporary folder removed at the end.
#include "analysis_report.h"
#include "arguments.h"
#include "commands.h"
#include "failure.h"
#include "file_analysis.h"

#include <mevoaudec/mevoaudec.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>

namespace mevo::cli {
namespace {

constexpr DWORD kRate = 44100;
constexpr int kSeconds = 10;

// Left: an A minor chord; right: a 1 kHz tone that swells and fades; both
// well below full scale, with a little DC on the left to show in the figures.
std::vector<BYTE> TestSignal()
{
    std::vector<BYTE> bytes;
    bytes.reserve(std::size_t(kRate) * kSeconds * 4);
    for (DWORD i = 0; i < kRate * kSeconds; ++i) {
        double t = double(i) / kRate;
        double left = 0.12 * (std::sin(2 * std::numbers::pi * 220 * t) + std::sin(2 * std::numbers::pi * 261.63 * t) +
                              std::sin(2 * std::numbers::pi * 329.63 * t)) + 0.002;
        double right = 0.4 * std::sin(std::numbers::pi * t / kSeconds) * std::sin(2 * std::numbers::pi * 1000 * t);
        for (double v : {left, right}) {
            auto s = std::int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
            bytes.push_back(BYTE(s & 0xFF));
            bytes.push_back(BYTE((s >> 8) & 0xFF));
        }
    }
    return bytes;
}

void WriteTestSignal(const std::string& path)
{
    ComPtr<IWavFileWriter> writer;
    Check(CoCreateInstance(CLSID_MevoWavFileWriter, nullptr, CLSCTX_ALL, &writer), path,
          "the WAV writer cannot be created");
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, kRate, kRate * 4, 4, 16, 0};
    CBstr bstr(path);
    Check(writer->Open(bstr.Get(), reinterpret_cast<const BYTE*>(&format), LONG(sizeof format)), writer.Get(), path,
          "cannot be created");
    std::vector<BYTE> signal = TestSignal();
    Check(writer->Write(signal.data(), LONG(signal.size())), writer.Get(), path, "writing failed");
    Check(writer->Close(), writer.Get(), path, "finishing the file failed");
}

int Analyze(const std::string& path)
{
    std::vector<FileAnalysis> results = AnalyzeFiles({path});
    if (!results[0].error.empty()) throw CFailure(results[0].code, results[0].error);
    std::fputs(AnalysisText(results[0]).c_str(), stdout);
    return kExitOk;
}

class CTempFolder {
public:
    CTempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "mevo-demo-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw CFailure(kExitFileFailed, "cannot make a temporary folder for the demo");
        m_path = pattern;
    }
    ~CTempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    std::string File(const char* name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

}  // namespace

const char kDemoUsage[] = R"(  demo  Writes a short test signal, then analyses and converts it.
)";

int RunDemo(const Args& args)
{
    if (!CArguments(args, {}, {}).Positional().empty()) throw CUsageError("demo takes no arguments");
    CTempFolder folder;
    std::string signal = folder.File("demo-signal.wav");
    std::string converted = folder.File("demo-24bit-minus6dB.wav");

    std::printf("== mevo demo: writing %d s of a stereo test signal\n", kSeconds);
    WriteTestSignal(signal);
    std::printf("\n== mevo analyze %s\n", signal.c_str());
    Analyze(signal);
    std::printf("\n== mevo convert %s %s --bits 24 --gain -6\n", signal.c_str(), converted.c_str());
    RunConvert({signal, converted, "--bits", "24", "--gain", "-6"});
    std::printf("\n== mevo analyze %s\n", converted.c_str());
    Analyze(converted);
    std::printf("\nEvery level above is 6 dB lower in the converted file. Try: mevo analyze YOUR.wav\n");
    return kExitOk;
}

}  // namespace mevo::cli

// mevo convert IN OUT [options]: IN through one converter into a new WAV
// file. The output is written under a temporary name beside OUT and renamed
// only when complete, so a failed conversion leaves no half file and never
// touches an existing OUT.
#include "arguments.h"
#include "commands.h"
#include "failure.h"
#include "progress_bar.h"
#include "wave_source.h"

#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace mevo::cli {
namespace {

// The temporary output of the running conversion, for the signal handler:
// an interrupted conversion leaves nothing behind either.
char g_partialPath[4096];

extern "C" void RemovePartialAndDie(int signal)
{
    if (g_partialPath[0]) ::unlink(g_partialPath);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Removes the temporary output unless the conversion got through.
class CPartialFile {
public:
    explicit CPartialFile(std::string path) : m_path(std::move(path))
    {
        if (m_path.size() < sizeof g_partialPath) {
            std::memcpy(g_partialPath, m_path.c_str(), m_path.size() + 1);
            std::signal(SIGINT, RemovePartialAndDie);
            std::signal(SIGTERM, RemovePartialAndDie);
        }
    }
    ~CPartialFile()
    {
        g_partialPath[0] = '\0';
        if (!m_kept) std::remove(m_path.c_str());
    }
    const std::string& Path() const { return m_path; }
    void Keep(const std::string& finalPath)
    {
        std::error_code ec;
        std::filesystem::rename(m_path, finalPath, ec);
        if (ec) throw CFailure(kExitFileFailed, finalPath + ": cannot be written (" + ec.message() + ")");
        m_kept = true;
    }

private:
    std::string m_path;
    bool m_kept = false;
};

WAVEFORMATEX OutputFormat(const CArguments& a, const WAVEFORMATEX& in)
{
    DWORD rate = DWORD(a.Integer("rate", 4000, 768000).value_or(long(in.nSamplesPerSec)));
    WORD channels = WORD(a.Integer("channels", 1, 2).value_or(in.nChannels));
    int defaultBits = in.wFormatTag == WAVE_FORMAT_IEEE_FLOAT ? 2 : in.wBitsPerSample > 16 ? 1 : 0;
    int bits = a.Choice("bits", {"16", "24", "float"}).value_or(defaultBits);
    WORD tag = bits == 2 ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
    WORD width = bits == 0 ? 16 : bits == 1 ? 24 : 32;
    WORD align = WORD(channels * width / 8);
    return WAVEFORMATEX{tag, channels, rate, rate * align, align, width, 0};
}

std::string Describe(const WAVEFORMATEX& f)
{
    return DescribeSampleType(f) + ", " + std::to_string(f.nChannels) + " channel" + (f.nChannels == 1 ? "" : "s") +
           ", " + std::to_string(f.nSamplesPerSec) + " Hz";
}

void Configure(IMevoAudioConverter4* converter, const CArguments& a, CWaveSource& source, WAVEFORMATEX& out)
{
    const std::string& in = source.Path();
    Check(converter->SetFormats(LONG(source.FormatBytes().size()), source.FormatBytes().data(), LONG(sizeof out),
                                reinterpret_cast<BYTE*>(&out)),
          in, "the converter cannot turn " + Describe(source.Format()) + " into " + Describe(out));
    if (auto quality = a.Choice("quality", {"fast", "default", "medium", "high"}))
        Check(converter->SetQuality(*quality), in, "setting the resampling quality failed");
    // The declick length comes before the duration, which cuts it to half
    // the piece: ramps that overlap would silence it.
    const auto declick = a.Integer("declick", 1, 1 << 20);
    if (declick) Check(converter->SetDeclickSize(LONG(*declick)), in, "the declick length cannot be set");
    Check(converter->SetAudioDuration(source.Seconds()), in, "setting the duration failed");
    double gain = a.Number("gain", -120, 60).value_or(0.0);
    if (auto mix = a.Choice("mix", {"normal", "left", "right", "mix"}))
        Check(converter->SetVolumeMix_dB(gain, *mix), in, "setting the gain and channel mix failed");
    else if (a.Has("gain"))
        Check(converter->SetVolume_dB(gain), in, "setting the gain failed");
    if (auto seconds = a.Number("fade-in", 0, 86400))
        Check(converter->SetFadeIn(*seconds, eFadeLinear, 0.0), in, "the fade-in cannot be set");
    if (auto seconds = a.Number("fade-out", 0, 86400))
        Check(converter->SetFadeOut(*seconds, eFadeLinear, 0.0), in, "the fade-out cannot be set");
    // A piece of one frame leaves no ramp to shape.
    if (declick && std::trunc(source.Seconds() * out.nSamplesPerSec + 0.5) >= 2)
        Check(converter->SetDeclicks(1, 1), in, "the declicks cannot be set");
    Check(converter->Reset(), in, "the converter cannot start");
}

ComPtr<IMevoAudioConverter4> NewConverter(const std::string& inPath)
{
    ComPtr<IMevoAudioConverter4> converter;
    Check(CoCreateInstance(CLSID_MevoAudioConverter, nullptr, CLSCTX_ALL, &converter), inPath,
          "the audio converter cannot be created");
    return converter;
}

}  // namespace

int RunConvert(const Args& args)
{
    CArguments a(args, {"rate", "channels", "bits", "gain", "mix", "fade-in", "fade-out", "declick", "quality"}, {});
    if (a.Positional().size() != 2) throw CUsageError("convert needs IN and OUT");
    const std::string& inPath = a.Positional()[0];
    const std::string& outPath = a.Positional()[1];
    std::error_code ec;
    if (std::filesystem::equivalent(inPath, outPath, ec))
        throw CUsageError("OUT is the same file as IN; choose another name");

    CWaveSource source(inPath);
    WAVEFORMATEX out = OutputFormat(a, source.Format());
    const bool resampling = out.nSamplesPerSec != source.Format().nSamplesPerSec;
    // The converter packs 24-bit samples only at the input rate and without
    // fades or declicks; with any of those the audio goes to float first and
    // a second converter packs it.
    const bool shaped = a.Has("fade-in") || a.Has("fade-out") || a.Has("declick");
    const bool packAfter = (resampling || shaped) && out.wFormatTag == WAVE_FORMAT_PCM && out.wBitsPerSample == 24;
    WAVEFORMATEX stage = out;
    if (packAfter) {
        stage.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
        stage.wBitsPerSample = 32;
        stage.nBlockAlign = WORD(4 * stage.nChannels);
        stage.nAvgBytesPerSec = stage.nSamplesPerSec * stage.nBlockAlign;
    }
    ComPtr<IMevoAudioConverter4> converter = NewConverter(inPath);
    Configure(converter.Get(), a, source, stage);
    ComPtr<IMevoAudioConverter4> packer;
    if (packAfter) {
        packer = NewConverter(inPath);
        Check(packer->SetFormats(LONG(sizeof stage), reinterpret_cast<BYTE*>(&stage), LONG(sizeof out),
                                 reinterpret_cast<BYTE*>(&out)),
              inPath, "the converter cannot pack float samples into 24 bits");
    }

    ComPtr<IWavFileWriter> writer;
    Check(CoCreateInstance(CLSID_MevoWavFileWriter, nullptr, CLSCTX_ALL, &writer), outPath,
          "the WAV writer cannot be created");
    CPartialFile partial(outPath + ".part-" + std::to_string(::getpid()));
    const CBstr bstr = ComponentPath(partial.Path());
    Check(writer->Open(bstr.Get(), reinterpret_cast<const BYTE*>(&out), LONG(sizeof out)), outPath,
          "cannot be created");

    std::uint64_t written = 0;
    std::vector<BYTE> packed(1);
    auto emit = [&](BYTE* data, LONG size) {
        if (packer && size > 0) {
            LONG capacity = 0;
            Check(packer->InOutBufferSize(size, &capacity), inPath, "packing 24-bit samples failed");
            packed.resize(std::size_t(capacity));
            Check(packer->Convert(size, data, capacity, packed.data(), &size), inPath, "packing 24-bit samples failed");
            data = packed.data();
        }
        Check(writer->Write(data, size), outPath, "writing failed");
        written += std::uint64_t(size);
    };

    CProgressBar progress("convert", source.DataBytes(), source.Seconds());
    std::vector<BYTE> chunk, converted(1);
    for (LONG i = 0; i < source.ChunkCount(); ++i) {
        source.ReadChunk(i, chunk);
        if (chunk.empty()) continue;
        LONG capacity = 0, produced = 0;
        Check(converter->InOutBufferSize(LONG(chunk.size()), &capacity), inPath, "converting failed");
        converted.resize(std::size_t(std::max<LONG>(capacity, 1)));
        Check(converter->Convert(LONG(chunk.size()), chunk.data(), capacity, converted.data(), &produced), inPath,
              resampling ? "resampling failed" : "converting failed");
        emit(converted.data(), produced);
        progress.Advance(chunk.size());
    }
    // Only the resampler holds frames back; without it nothing is pending,
    // as every chunk holds whole frames.
    if (resampling) {
        LONG capacity = 0, produced = 0;
        Check(converter->Stop(0, converted.data(), &capacity), inPath, "resampling failed");
        converted.resize(std::size_t(std::max<LONG>(capacity, 1)));
        Check(converter->Stop(capacity, converted.data(), &produced), inPath, "resampling failed");
        emit(converted.data(), produced);
    }
    Check(writer->Close(), outPath, "finishing the file failed");
    partial.Keep(outPath);
    std::printf("%s: %s, %.3f s\n", outPath.c_str(), Describe(out).c_str(),
                double(written / out.nBlockAlign) / out.nSamplesPerSec);
    return kExitOk;
}

}  // namespace mevo::cli

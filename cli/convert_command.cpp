// mevo convert IN OUT [options]: IN through one converter into a WAV file,
// written as COutputFile says.
#include "arguments.h"
#include "commands.h"
#include "failure.h"
#include "output_file.h"
#include "progress_bar.h"
#include "wave_source.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace mevo::cli {
namespace {

// Builds the output format from the options, with the input's properties standing in for those
// left out. The ranges bind only what the user typed: without --rate or --channels the input's own
// value passes as it is.
WAVEFORMATEX OutputFormat(const CArguments& a, const WAVEFORMATEX& in)
{
    DWORD rate = DWORD(a.Integer("rate", 4000, 768000).value_or(long(in.nSamplesPerSec)));
    WORD channels = WORD(a.Integer("channels", 1, 2).value_or(in.nChannels));
    // These are positions in the word list of the next line: 0 for 16 bits, 1 for 24, 2 for float.
    // So 32-bit PCM defaults to 24 bits and 8-bit A-law to 16.
    int defaultBits = in.wFormatTag == WAVE_FORMAT_IEEE_FLOAT ? 2 : in.wBitsPerSample > 16 ? 1 : 0;
    int bits = a.Choice("bits", {"16", "24", "float"}).value_or(defaultBits);
    WORD tag = bits == 2 ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
    WORD width = bits == 0 ? 16 : bits == 1 ? 24 : 32;
    // Bytes per frame over all channels. Stereo at 24 bits gives 2 * 24 / 8 = 6, and at 44100 Hz a
    // byte rate of 264600.
    WORD align = WORD(channels * width / 8);
    return WAVEFORMATEX{tag, channels, rate, rate * align, align, width, 0};
}

std::string Describe(const WAVEFORMATEX& f)
{
    return DescribeSampleType(f) + ", " + std::to_string(f.nChannels) + " channel" + (f.nChannels == 1 ? "" : "s") +
           ", " + std::to_string(f.nSamplesPerSec) + " Hz";
}

// Puts every option onto one converter, in an order the converter depends on, and ends by starting
// it. The out format may be the float stage that comes before 24-bit packing, not the file's own
// format. Each failure is reported against the input path.
void Configure(IMevoAudioConverter4* converter, const CArguments& a, CWaveSource& source, WAVEFORMATEX& out)
{
    const std::string& in = source.Path();
    // Quality and filter come before the formats, which design the rate
    // pair's interpolator and anti-aliasing filter with them.
    const int quality = a.Choice("quality", {"fast", "default", "medium", "high"}).value_or(eResqHigh);
    // Choice returns the word's position, 0 for fast up to 3 for high, and that number goes to
    // both calls as it is. Reordering the words would change the quality that gets set.
    Check(converter->SetQuality(quality), converter, in, "setting the resampling quality failed");
    Check(converter->SetFilter(1, quality), converter, in, "setting the anti-aliasing filter quality failed");
    Check(converter->SetFormats(LONG(source.FormatBytes().size()), source.FormatBytes().data(), LONG(sizeof out),
                                reinterpret_cast<BYTE*>(&out)), converter,
          in, "the converter cannot turn " + Describe(source.Format()) + " into " + Describe(out));
    // The declick length comes before the duration, which cuts it to half
    // the piece: ramps that overlap would silence it.
    const auto declick = a.Integer("declick", 1, 1 << 20);
    if (declick) Check(converter->SetDeclickSize(LONG(*declick)), converter, in, "the declick length cannot be set");
    Check(converter->SetAudioDuration(source.Seconds()), converter, in, "setting the duration failed");
    // Zero decibels stands in when only --mix is given, so choosing channels leaves the level
    // alone.
    double gain = a.Number("gain", -120, 60).value_or(0.0);
    // The condition asks whether --mix was given, not which word: "normal" is index 0 and still
    // takes this branch. Gain and mix then go in together, and the plain gain call is used only
    // without a mix.
    if (auto mix = a.Choice("mix", {"normal", "left", "right", "mix"}))
        Check(converter->SetVolumeMix_dB(gain, *mix), converter, in, "setting the gain and channel mix failed");
    else if (a.Has("gain"))
        Check(converter->SetVolume_dB(gain), converter, in, "setting the gain failed");
    // The converter cuts a fade to the piece and the declicks to half of
    // it each; the user hears of it.
    const double seconds = source.Seconds();
    // Both fades share one body. Character 5 tells them apart below: 'i' in "fade-in", 'o' in
    // "fade-out".
    for (const char* option : {"fade-in", "fade-out"}) {
        auto length = a.Number(option, 0, 86400);
        if (!length) continue;
        if (*length > seconds) {
            Warn(in, "--" + std::string(option) + " " + Shortest(*length) + " s is longer than the piece; cut to " +
                         Shortest(seconds) + " s");
            length = seconds;
        }
        Check(option[5] == 'i' ? converter->SetFadeIn(*length, eFadeLinear, 0.0)
                               : converter->SetFadeOut(*length, eFadeLinear, 0.0),
              converter, in, std::string("the ") + option + " cannot be set");
    }
    // The piece's length in output frames, rounded to the nearest, because declick lengths count
    // samples at the output rate: 1.5 s at 44100 Hz is 66150. The two declicks must fit end to
    // end, so 500 samples on a piece of 800 frames is reported as cut to 400.
    const auto frames = static_cast<long long>(std::trunc(seconds * out.nSamplesPerSec + 0.5));
    if (declick && *declick * 2 > frames)
        Warn(in, "--declick " + std::to_string(*declick) + " is longer than half the piece (" + std::to_string(frames) +
                     " samples); cut to " + std::to_string(frames / 2));
    // A piece of one frame leaves no ramp to shape.
    if (declick && frames >= 2) Check(converter->SetDeclicks(1, 1), converter, in, "the declicks cannot be set");
    // Comes last, once formats, duration, gain, fades and declicks are all set; the conversion
    // loop starts from this state.
    Check(converter->Reset(), converter, in, "the converter cannot start");
}

ComPtr<IMevoAudioConverter4> NewConverter(const std::string& inPath)
{
    ComPtr<IMevoAudioConverter4> converter;
    Check(CoCreateInstance(CLSID_MevoAudioConverter, nullptr, CLSCTX_ALL, &converter), inPath,
          "the audio converter cannot be created");
    return converter;
}

}  // namespace

const char kConvertUsage[] = R"(  convert IN OUT [options]
        --rate HZ                 output sample rate (4000 to 768000)
        --channels 1|2            output channel count
        --bits 16|24|float        output samples; by default float for float
                                  input, 24 for 24- and 32-bit PCM, 16 for
                                  8- and 16-bit PCM, A-law and mu-law
        --gain DB                 gain in decibels (-120 to 60)
        --mix normal|left|right|mix
                                  which input channels feed the output
        --fade-in S, --fade-out S linear fades, in seconds
        --declick N               declicks of N samples at both ends
        --quality fast|default|medium|high
                                  resampling and anti-aliasing filter
                                  quality (default: high)
        OUT is written under a temporary name beside it and appears only
        when complete; a symbolic link is written through and stays. A
        device, a FIFO or - (standard output) is written into directly.
)";

int RunConvert(const Args& args)
{
    CArguments a(args, {"rate", "channels", "bits", "gain", "mix", "fade-in", "fade-out", "declick", "quality"}, {});
    if (a.Positional().size() != 2) throw CUsageError("convert needs IN and OUT");
    const std::string& inPath = a.Positional()[0];
    const std::string& outPath = a.Positional()[1];
    std::error_code ec;
    // Compares the files themselves, not their spelling, so another path or a hard link to IN is
    // caught too. When OUT does not exist yet the call gives false, and the error code overload
    // keeps that from throwing.
    if (std::filesystem::equivalent(inPath, outPath, ec))
        throw CUsageError("OUT is the same file as IN; choose another name");

    CWaveSource source(inPath);
    // Input that ends early is still converted as far as it goes; the user is only warned.
    if (!source.CutShort().empty()) Warn(inPath, source.CutShort());
    WAVEFORMATEX out = OutputFormat(a, source.Format());
    const bool resampling = out.nSamplesPerSec != source.Format().nSamplesPerSec;
    // The converter packs 24-bit samples only at the input rate and without
    // fades or declicks; with any of those the audio goes to float first and
    // a second converter packs it.
    const bool shaped = a.Has("fade-in") || a.Has("fade-out") || a.Has("declick");
    // For example, 48000 Hz input written as 24 bits at 44100 Hz takes the float detour, while the
    // same input at 48000 Hz without fades or declicks is packed directly.
    const bool packAfter = (resampling || shaped) && out.wFormatTag == WAVE_FORMAT_PCM && out.wBitsPerSample == 24;
    // stage is what the first converter puts out, out is what the file holds. They differ only
    // when a packer follows.
    WAVEFORMATEX stage = out;
    if (packAfter) {
        stage.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
        stage.wBitsPerSample = 32;
        // The sizes derived from the sample width must follow the change to float: stereo becomes
        // 8 bytes a frame, and 352800 bytes a second at 44100 Hz.
        stage.nBlockAlign = WORD(4 * stage.nChannels);
        stage.nAvgBytesPerSec = stage.nSamplesPerSec * stage.nBlockAlign;
    }
    ComPtr<IMevoAudioConverter4> converter = NewConverter(inPath);
    Configure(converter.Get(), a, source, stage);
    ComPtr<IMevoAudioConverter4> packer;
    if (packAfter) {
        packer = NewConverter(inPath);
        // The packer changes only the sample type; rate and channel count are equal on both sides.
        // Gain, mix, fades and declicks have been applied by the first converter.
        Check(packer->SetFormats(LONG(sizeof stage), reinterpret_cast<BYTE*>(&stage), LONG(sizeof out),
                                 reinterpret_cast<BYTE*>(&out)), packer.Get(),
              inPath, "the converter cannot pack float samples into 24 bits");
    }

    ComPtr<IWavFileWriter> writer;
    Check(CoCreateInstance(CLSID_MevoWavFileWriter, nullptr, CLSCTX_ALL, &writer), outPath,
          "the WAV writer cannot be created");
    // Opened after the converters have accepted their settings, so a refused option or format ends
    // the command before there is any output to deal with.
    COutputFile output(outPath);
    ComPtr<IWavDescriptorTarget> target;
    // A second interface on the same writer object: target opens the descriptor, writer then takes
    // the data and closes.
    Check(writer.As(target), outPath, "the WAV writer cannot write into an open file");
    Check(target->OpenDescriptor(output.Descriptor(), reinterpret_cast<const BYTE*>(&out), LONG(sizeof out)),
          target.Get(), outPath, "cannot be created");

    // Bytes handed to the writer, after any packing. The result line divides them by the frame
    // size: 264600 bytes at 6 a frame are 44100 frames, 1.000 s at 44100 Hz.
    std::uint64_t written = 0;
    std::vector<BYTE> packed(1);
    // Takes converted audio to the file, through the packer if there is one. The packer's last
    // argument overwrites size with the packed byte count, so the write and the total below use
    // the new size: one stereo float frame goes in as 8 bytes and comes out as 6.
    auto emit = [&](BYTE* data, LONG size) {
        if (packer && size > 0) {
            LONG capacity = 0;
            Check(packer->InOutBufferSize(size, &capacity), packer.Get(), inPath, "packing 24-bit samples failed");
            packed.resize(std::size_t(capacity));
            Check(packer->Convert(size, data, capacity, packed.data(), &size), packer.Get(), inPath,
                  "packing 24-bit samples failed");
            data = packed.data();
        }
        Check(writer->Write(data, size), writer.Get(), outPath, "writing failed");
        written += std::uint64_t(size);
    };

    // converted starts with one byte so that data() is a usable pointer in the first Stop call
    // even if no chunk was converted.
    std::vector<BYTE> chunk, converted(1);
    {
        // Erased before the result line.
        CProgressBar progress("convert", source.DataBytes(), source.Seconds());
        for (LONG i = 0; i < source.ChunkCount(); ++i) {
            source.ReadChunk(i, chunk);
            if (chunk.empty()) continue;
            LONG capacity = 0, produced = 0;
            Check(converter->InOutBufferSize(LONG(chunk.size()), &capacity), converter.Get(), inPath,
                  "converting failed");
            // Sized anew for each chunk from the converter's own answer, and never empty. Only the
            // produced bytes are passed on, which may be fewer than the capacity.
            converted.resize(std::size_t(std::max<LONG>(capacity, 1)));
            Check(converter->Convert(LONG(chunk.size()), chunk.data(), capacity, converted.data(), &produced),
                  converter.Get(), inPath, resampling ? "resampling failed" : "converting failed");
            emit(converted.data(), produced);
            // Counts source bytes, the unit of the total given to the progress bar, not converted
            // ones.
            progress.Advance(chunk.size());
        }
        // Only the resampler holds frames back; without it nothing is pending,
        // as every chunk holds whole frames.
        if (resampling) {
            LONG capacity = 0, produced = 0;
            // Stop is called twice: with a size of 0 it reports the room the held-back frames
            // need, then it fills the buffer resized to that. Skipping this would lose the end of
            // the piece.
            Check(converter->Stop(0, converted.data(), &capacity), converter.Get(), inPath, "resampling failed");
            converted.resize(std::size_t(std::max<LONG>(capacity, 1)));
            Check(converter->Stop(capacity, converted.data(), &produced), converter.Get(), inPath, "resampling failed");
            emit(converted.data(), produced);
        }
    }
    // The writer must finish before Commit lets OUT appear. An exception anywhere above skips
    // Commit.
    Check(writer->Close(), writer.Get(), outPath, "finishing the file failed");
    output.Commit();
    // Audio on standard output leaves the result line to standard error.
    std::fprintf(output.IsStandardOutput() ? stderr : stdout, "%s: %s, %.3f s\n", outPath.c_str(),
                 Describe(out).c_str(), double(written / out.nBlockAlign) / out.nSamplesPerSec);
    return kExitOk;
}

}  // namespace mevo::cli

// In-process decode through the decoder beside the bare libraries it stands
// on, all in one run: ten minutes of 44.1 kHz stereo as lame 128 kbit/s CBR
// and -V 2 MP3 (beside bare libmpg123 and bare libavcodec), MS ADPCM, IMA
// ADPCM and mu-law (beside libavcodec; sox has no in-process library here).
// Then the seek: SetIndexFile, Init at 300 s and decoding up to the first PCM
// byte of the range. The sources are made once with sox, lame and ffmpeg
// into $TMPDIR/mevo-decode-bench and kept for later runs. A table of median
// times and ratios follows the benchmark output.
#include "decoder/mevo_audio_decoder.h"
#include "indexer/frame_index_file.h"
#include "tests/codec/tool_fixtures.h"

#include <mevoaudec/bstr.h>

#include <benchmark/benchmark.h>
#include <mpg123.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using mevo::test::Bytes;

// The directory is worked out and created on the first call only; later calls return the same
// string. An unset TMPDIR falls back to /tmp, and create_directories accepts a directory left by
// an earlier run.
const std::string& Dir()
{
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        const std::string d = std::string(tmp ? tmp : "/tmp") + "/mevo-decode-bench";
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

// A source file made once by a shell command ({wav}: the ten-minute tone).
std::string Source(const std::string& name, const std::string& command)
{
    // The WAV is shared by all the sources, so only the first one made in an empty directory pays
    // for the ten-minute synthesis. An empty string is the failure result here and below, and
    // callers test for it.
    const std::string wav = Dir() + "/source.wav";
    if (!std::filesystem::exists(wav) &&
        !mevo::test::RunTool("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 600 pinknoise sine 100-16000 gain -8"))
        return {};
    const std::string out = Dir() + "/" + name;
    // An existing file is taken as it is, whatever the command says. The name alone identifies it,
    // so changed encoder options need a new name or an emptied directory.
    if (std::filesystem::exists(out)) return out;
    std::string line = command;
    // Each key is replaced once, at its first occurrence, so a command must hold both {wav} and
    // {out}: for a missing key find gives npos and replace throws. The quotes keep a path with
    // spaces one shell argument.
    for (auto [key, value] : {std::pair<std::string, std::string>{"{wav}", "'" + wav + "'"}, {"{out}", "'" + out + "'"}})
        line.replace(line.find(key), key.size(), value);
    return mevo::test::RunTool(line) ? out : std::string();
}

// An empty path marks a source that could not be made or indexed; the other members are then not
// to be used.
struct SMpeg {
    std::string path, index;
    Bytes file;
};

// An MP3 with the index its frames give, written by the index writer.
const SMpeg& Mpeg(const std::string& name, const std::string& lameArgs)
{
    // Results are kept by name for the whole process, failures included, so lameArgs counts only
    // on the first call for a name. References into a std::map stay valid as more entries are
    // added, so returning one is sound.
    static std::map<std::string, SMpeg> made;
    auto [it, fresh] = made.try_emplace(name);
    if (!fresh) return it->second;
    SMpeg& m = it->second;
    m.path = Source(name, "lame --quiet " + lameArgs + " {wav} {out}");
    if (m.path.empty()) return m;
    m.file = mevo::test::ReadFileBytes(m.path);
    // The index describes the frames actually found in the file: their offsets, the rate, the
    // channels and the length of the last one.
    const mevo::test::SMpegFrames frames = mevo::test::WalkMpegFrames(m.file);
    mevo::FrameIndexFormat format;
    format.sampleRate = frames.rate;
    format.channels = static_cast<BYTE>(frames.channels);
    format.samplesPerFrame = frames.samplesPerFrame;
    // 128 kbit/s is 128000 / 8 = 16000 bytes per second.
    format.averageBytesPerSecond = 16000;
    format.blockAlignment = 1;
    // The block size is the distance between the first two frame offsets, so the walk must have
    // found at least two frames. With offsets 0 and 417 it is 417.
    format.blockSize = static_cast<WORD>(frames.offsets[1] - frames.offsets[0]);
    format.lastFrameLength = frames.lastLength;
    m.index = m.path + ".mvm";
    mevo::FileInformation info;
    mevo::GetFileInformation(m.path, info);
    // A failed write clears the path, so the benchmarks skip this source just as they do when a
    // tool is missing.
    if (FAILED(mevo::CFrameIndexFile::Write(m.index, m.path, info, format, static_cast<DWORD>(frames.offsets.size()),
                                            frames.offsets.data())))
        m.path.clear();
    return m;
}

// Each timed pass takes a new decoder, so no state carries over from the pass before. The ComPtr
// releases it when the pass returns, which puts creation and release inside the measured time.
ComPtr<IMevoAudioDecoder> NewDecoder()
{
    ComPtr<IMevoAudioDecoder> decoder;
    mevo::CreateComObject<CMevoAudioDecoder>(nullptr, IID_IMevoAudioDecoder, reinterpret_cast<void**>(&decoder));
    return decoder;
}

// Decodes source[start, stop) as a host does; the PCM bytes produced.
std::size_t DecodeAll(IMevoAudioDecoder& decoder, const Bytes& source, LONG start, LONG stop, std::vector<BYTE>& dst)
{
    // The decoder names its own buffer sizes. Callers keep dst across passes, so after the first
    // pass the resize normally allocates nothing.
    LONG in = 0, out = 0;
    decoder.GetBufferSize(&in, &out, nullptr);
    dst.resize(static_cast<std::size_t>(out));
    std::size_t produced = 0;
    auto at = static_cast<std::size_t>(start);
    const auto end = static_cast<std::size_t>(stop);
    while (at < end) {
        // A chunk is at most the decoder's input size and shorter at the end of the range. The
        // flag passed to Convert is true only for the chunk that reaches the end.
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(in), end - at);
        LONG rest = 0, returned = 0, last = 0;
        if (FAILED(decoder.Convert(const_cast<BYTE*>(source.data() + at), static_cast<LONG>(n), &rest,
                                   at + n == end, dst.data(), out, &returned, &last)))
            break;
        produced += static_cast<std::size_t>(returned);
        // Bytes the decoder left unread are offered again: with n = 4096 and rest = 96 the
        // position moves on by 4000 and the next chunk starts with those 96 bytes.
        at += n - static_cast<std::size_t>(rest);
        if (last) break;
    }
    return produced;
}

// Shortest time in seconds by label, filled by Record and read by PrintTable. The labels are plain
// strings such as "ours v2.mp3" and must match in both places, or the row is left out of the
// table.
std::map<std::string, double>& Seconds() { static std::map<std::string, double> s; return s; }

// Keeps the minimum over all passes, not a mean or median. A new map entry starts at 0, which
// stands for "no time yet". PCM_MB is overwritten on each pass and so shows the last one.
void Record(benchmark::State& state, const std::string& name, double seconds, std::size_t bytes)
{
    auto& best = Seconds()[name];
    best = best == 0 ? seconds : std::min(best, seconds);
    state.counters["PCM_MB"] = static_cast<double>(bytes) / 1e6;
}

// Runs one whole decode per iteration and times it with its own clock. Objects local to the
// callable are destroyed before the second clock reading, so their cleanup counts. Record falls
// outside this time but inside the figure the benchmark library reports.
template <class F>
void Timed(benchmark::State& state, const std::string& name, F&& decode)
{
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const std::size_t bytes = decode();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(bytes);
        Record(state, name, s, bytes);
    }
}

// Making the source and its index happens before the timing; opening the index, Init and the
// decode are timed. Init gives the byte range to feed, and skip is not subtracted, so the PCM
// count includes any leading bytes a host would drop.
void OursMpeg(benchmark::State& state, const char* name, const char* lameArgs)
{
    const SMpeg& m = Mpeg(name, lameArgs);
    if (m.path.empty()) return state.SkipWithError("sox or lame missing");
    std::vector<BYTE> dst;
    Timed(state, std::string("ours ") + name, [&] {
        auto decoder = NewDecoder();
        mevo::CBstr index(m.index), source(m.path);
        decoder->SetIndexFile(index.Get(), source.Get());
        LONG start, stop, skip;
        decoder->Init(0, -1, &start, &stop, &skip);
        return DecodeAll(*decoder.Get(), m.file, start, stop, dst);
    });
}

// The handle is created, configured and deleted within each pass, as the decoder is in OursMpeg.
void Mpg123Mpeg(benchmark::State& state, const char* name, const char* lameArgs)
{
    const SMpeg& m = Mpeg(name, lameArgs);
    if (m.path.empty()) return state.SkipWithError("sox or lame missing");
    Timed(state, std::string("libmpg123 ") + name, [&] {
        mpg123_handle* h = mpg123_new(nullptr, nullptr);
        // With gapless off, the library does not trim encoder delay and padding, so whole frames
        // are decoded and counted.
        mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
        mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        // Clearing the format list and then allowing one entry pins the output to 16-bit stereo at
        // 44100 Hz.
        mpg123_format_none(h);
        mpg123_format(h, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
        mpg123_open_feed(h);
        // The whole file is fed at once, so the loop below never has to feed again. When the input
        // is used up, the library asks for more, which is not MPG123_OK and ends the loop.
        mpg123_feed(h, m.file.data(), m.file.size());
        std::size_t bytes = 0;
        for (;;) {
            off_t number;
            unsigned char* audio;
            std::size_t n = 0;
            const int r = mpg123_decode_frame(h, &number, &audio, &n);
            // A new format is announced without audio before the first frame; treating it as an
            // end would stop the decode with nothing produced.
            if (r == MPG123_NEW_FORMAT) continue;
            if (r != MPG123_OK) break;
            bytes += n;
        }
        mpg123_delete(h);
        return bytes;
    });
}

// Packets of a file through libavformat, outside the timing.
struct SPackets {
    // Null until the file has been opened, which is how AvcodecFile recognises an unreadable
    // source.
    AVCodecParameters* parameters = nullptr;
    std::vector<AVPacket*> packets;
};

// Demuxes each path once and keeps the packets for the life of the process, so every pass can send
// the same ones. The parameters come from the first stream and packets are not filtered by stream,
// so a source must hold a single stream.
const SPackets& Packets(const std::string& path)
{
    static std::map<std::string, SPackets> read;
    auto [it, fresh] = read.try_emplace(path);
    if (!fresh) return it->second;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return it->second;
    avformat_find_stream_info(format, nullptr);
    it->second.parameters = avcodec_parameters_alloc();
    avcodec_parameters_copy(it->second.parameters, format->streams[0]->codecpar);
    // Every stored packet needs its own allocation, because the next read would otherwise
    // overwrite it.
    for (AVPacket* p = av_packet_alloc(); av_read_frame(format, p) >= 0; p = av_packet_alloc())
        it->second.packets.push_back(p);
    avformat_close_input(&format);
    return it->second;
}

// The codec context is opened and freed within each pass, so that setup is timed as it is for the
// other decoders.
std::size_t AvcodecDecode(const SPackets& packets)
{
    const AVCodec* codec = avcodec_find_decoder(packets.parameters->codec_id);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, packets.parameters);
    avcodec_open2(context, codec, nullptr);
    AVFrame* frame = av_frame_alloc();
    std::size_t samples = 0;
    for (AVPacket* p : packets.packets) {
        // All ready frames are taken after each packet, since the codec may refuse further input
        // while output is waiting.
        avcodec_send_packet(context, p);
        while (avcodec_receive_frame(context, frame) >= 0) samples += static_cast<std::size_t>(frame->nb_samples);
    }
    av_frame_free(&frame);
    avcodec_free_context(&context);
    // nb_samples counts per channel, so 2 channels of 2 bytes give 4 bytes per sample: a frame of
    // 1152 counts as 4608. This is the 16-bit stereo size, whatever sample format the codec itself
    // puts out.
    return samples * 4;
}

// Demuxing is done before Timed starts, so only decoding is measured. The label must be the
// source's file name for PrintTable to pair it with our figure.
void AvcodecFile(benchmark::State& state, const std::string& label, const std::string& path)
{
    if (path.empty()) return state.SkipWithError("a tool is missing");
    const SPackets& packets = Packets(path);
    if (!packets.parameters) return state.SkipWithError("libavformat cannot read the source");
    Timed(state, "libavcodec " + label, [&] { return AvcodecDecode(packets); });
}

// Takes the file through Mpeg, so both sides decode the same bytes and both are skipped if the
// index could not be written.
void AvcodecMpeg(benchmark::State& state, const char* name, const char* lameArgs)
{
    AvcodecFile(state, name, Mpeg(name, lameArgs).path);
}

// File name and the command that makes it. The benchmarks registered below select a row by its
// position, and the name is also the label in the table, so reordering rows means changing those
// numbers.
const char* const kWaves[][2] = {
    {"ms_adpcm.wav", "ffmpeg -v error -i {wav} -c:a adpcm_ms -block_size 2048 {out}"},
    {"ima_adpcm.wav", "ffmpeg -v error -i {wav} -c:a adpcm_ima_wav -block_size 2048 {out}"},
    {"mulaw.wav", "sox {wav} -e u-law {out}"},
};

void OursWave(benchmark::State& state, int which)
{
    const std::string path = Source(kWaves[which][0], kWaves[which][1]);
    mevo::test::SWaveParts parts;
    if (path.empty() || !mevo::test::SplitWave(mevo::test::ReadFileBytes(path), parts))
        return state.SkipWithError("sox or ffmpeg missing");
    std::vector<BYTE> dst;
    Timed(state, std::string("ours ") + kWaves[which][0], [&] {
        auto decoder = NewDecoder();
        // The decoder gets the format block and the data size instead of an index file. The range
        // from Init therefore counts from the start of the sample data, not of the WAV file.
        decoder->SetInFormat(parts.format.data(), static_cast<LONG>(parts.format.size()),
                             static_cast<LONG>(parts.data.size()), TRUE, nullptr);
        LONG start, stop, skip;
        decoder->Init(0, -1, &start, &stop, &skip);
        return DecodeAll(*decoder.Get(), parts.data, start, stop, dst);
    });
}

void AvcodecWave(benchmark::State& state, int which)
{
    AvcodecFile(state, kWaves[which][0], Source(kWaves[which][0], kWaves[which][1]));
}

// From SetIndexFile to the first PCM byte of a range at 300 s.
void Seek300(benchmark::State& state)
{
    const SMpeg& m = Mpeg("cbr128.mp3", "-b 128");
    if (m.path.empty()) return state.SkipWithError("sox or lame missing");
    std::vector<BYTE> dst;
    Timed(state, "ours seek to 300 s", [&] {
        auto decoder = NewDecoder();
        mevo::CBstr index(m.index), source(m.path);
        decoder->SetIndexFile(index.Get(), source.Get());
        LONG start, stop, skip;
        // A range of one second is enough, as decoding stops at its first byte.
        decoder->Init(300, 301, &start, &stop, &skip);
        LONG in = 0, out = 0;
        decoder->GetBufferSize(&in, &out, nullptr);
        dst.resize(static_cast<std::size_t>(out));
        std::size_t produced = 0;
        // The first skip bytes of PCM precede the range, so its first byte has arrived only once
        // produced exceeds skip. With skip = 1000, 1000 bytes are not yet enough and 1001 are. The
        // last flag ends the loop if the decoder finishes earlier.
        for (auto at = static_cast<std::size_t>(start); produced <= static_cast<std::size_t>(skip);) {
            const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(in), static_cast<std::size_t>(stop) - at);
            LONG rest = 0, returned = 0, last = 0;
            decoder->Convert(const_cast<BYTE*>(m.file.data() + at), static_cast<LONG>(n), &rest, at + n == static_cast<std::size_t>(stop),
                             dst.data(), out, &returned, &last);
            produced += static_cast<std::size_t>(returned);
            at += n - static_cast<std::size_t>(rest);
            if (last) break;
        }
        return produced;
    });
}

// A fixed count replaces the library's own search for one, as each pass decodes ten minutes of
// audio; the table takes the best of the three.
BENCHMARK_CAPTURE(OursMpeg, cbr128, "cbr128.mp3", "-b 128")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Mpg123Mpeg, cbr128, "cbr128.mp3", "-b 128")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(AvcodecMpeg, cbr128, "cbr128.mp3", "-b 128")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(OursMpeg, v2, "v2.mp3", "-V 2")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Mpg123Mpeg, v2, "v2.mp3", "-V 2")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(AvcodecMpeg, v2, "v2.mp3", "-V 2")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(OursWave, ms_adpcm, 0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(AvcodecWave, ms_adpcm, 0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(OursWave, ima_adpcm, 1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(AvcodecWave, ima_adpcm, 1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(OursWave, mulaw, 2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(AvcodecWave, mulaw, 2)->Unit(benchmark::kMillisecond)->Iterations(3);
// A seek is short, so more passes are affordable and steady the minimum.
BENCHMARK(Seek300)->Unit(benchmark::kMillisecond)->Iterations(50);

void PrintTable()
{
    const auto& s = Seconds();
    // A row appears only if both sides ran, so a filtered run or a missing tool just shortens the
    // table. The ratio is our time over the peer's: 300 ms beside 400 ms gives 0.75, and below 1
    // means ours is faster.
    auto row = [&](const std::string& ours, const std::string& peer) {
        const auto a = s.find(ours), b = s.find(peer);
        if (a == s.end() || b == s.end()) return;
        std::printf("%-26s %9.1f ms   %-28s %9.1f ms   ratio %.2f\n", ours.c_str(), a->second * 1e3, peer.c_str(),
                    b->second * 1e3, a->second / b->second);
    };
    std::printf("\nbest of the run, ours beside the peer:\n");
    for (const char* name : {"cbr128.mp3", "v2.mp3"}) {
        row(std::string("ours ") + name, std::string("libmpg123 ") + name);
        row(std::string("ours ") + name, std::string("libavcodec ") + name);
    }
    for (const auto& wave : kWaves) row(std::string("ours ") + wave[0], std::string("libavcodec ") + wave[0]);
    // The seek has no peer and is printed alone. The goal is only text: a slower result does not
    // change the exit code.
    if (auto it = s.find("ours seek to 300 s"); it != s.end())
        std::printf("%-26s %9.3f ms (goal below 2 ms)\n", it->first.c_str(), it->second * 1e3);
}

}  // namespace

// The table has to come after the run, which is what fills the times it prints.
int main(int argc, char** argv)
{
    av_log_set_level(AV_LOG_QUIET);  // the peers' notes on the packets they are given
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintTable();
    return 0;
}

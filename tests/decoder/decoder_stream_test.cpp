// Real files made by lame, ffmpeg and sox decoded through the decoder as a
// host does, against the tools' own decodes, whole and in time ranges, in
// any split of blocks.
#include "tests/decoder/decoder_fixture.h"

#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace mevo::test {
namespace {

// A fixture's file name as a test name.
std::string CaseName(std::string name)
{
    // Parameter names in gtest may hold letters, digits and underscores, so cbr128.mp3 becomes
    // cbr128_mp3. The cast is needed because isalnum is undefined for negative char values.
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

struct SMpegFixture {
    const char* name;
    int rate, channels;
    // The braces mark where the input and output paths go.
    const char* command;
    int lameLag;  // samples lame's own decoder drops at the start (delays of
                  // encoder and decoder), or 0 where it gives no reference
};

const SMpegFixture kMpegFixtures[] = {
    {"cbr128.mp3", 44100, 2, "lame --quiet -b 128 {src} {out}", 1105},
    {"vbr.mp3", 44100, 2, "lame --quiet -V 2 {src} {out}", 1105},
    {"mpeg2_mono.mp3", 24000, 1, "lame --quiet -m m -b 32 {src} {out}", 529},
    {"mpeg2_joint.mp3", 24000, 2, "lame --quiet -m j -b 64 {src} {out}", 1105},
    {"mpeg25.mp3", 8000, 1, "lame --quiet -b 8 {src} {out}", 529},
    {"layer2.mp2", 44100, 2, "ffmpeg -v error -i {src} -c:a mp2 -b:a 192k -f mp2 {out}", 0},
};

// An MPEG file, its frames and a decoder loaded with its index.
class CMpegSource {
public:
    explicit CMpegSource(const SMpegFixture& fixture)
    {
        path = MadeFile(fixture.name, fixture.rate, fixture.channels, 3, fixture.command);
        // An empty path means the file could not be made. The other members then stay empty, and a
        // test has to ask Made() before it uses them.
        if (path.empty()) return;
        file = ReadFileBytes(path);
        frames = WalkMpegFrames(file);
        // The index lives in a directory owned by this object, so the object must stay alive while
        // a decoder is being loaded from it.
        m_dir.Write("index.mvm", IndexBytes(path, IndexOf(frames)));
    }
    bool Made() const { return !path.empty(); }
    ComPtr<IMevoAudioDecoder> Decoder() const
    {
        auto decoder = NewDecoder();
        CBstr index(m_dir.File("index.mvm")), source(path);
        // An EXPECT, since gtest's ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_EQ(S_OK, decoder->SetIndexFile(index.Get(), source.Get()));
        return decoder;
    }
    // The PCM bytes one frame decodes to: 1152 samples in stereo make 4608.
    DWORD FrameBytes() const { return frames.samplesPerFrame * frames.channels * 2; }

    std::string path;
    Bytes file;
    SMpegFrames frames;

private:
    CTempDir m_dir;
};

class MpegDecode : public ::testing::TestWithParam<SMpegFixture> {};

TEST_P(MpegDecode, WholeStreamMatchesMpg123AndLame)
{
    const CMpegSource source(GetParam());
    if (!source.Made() || !HaveTool("mpg123")) GTEST_SKIP() << "lame, ffmpeg, sox or mpg123 missing";
    auto decoder = source.Decoder();
    const Bytes pcm = DecodeTimes(decoder.Get(), source.file, 0, -1);
    // Each frame in the index must give exactly one frame of PCM: none lost at the start, no extra
    // tail at the end.
    ASSERT_EQ(source.frames.offsets.size() * source.FrameBytes(), pcm.size());
    double seconds = 0;
    ASSERT_EQ(S_OK, decoder->GetDuration(&seconds));
    EXPECT_DOUBLE_EQ(static_cast<double>(pcm.size() / (source.frames.channels * 2)), seconds * source.frames.rate);

    // The tools leave lame's Info frame out; the index lists it and it
    // decodes as a silent frame before the rest.
    static constexpr char kInfo[] = "Info";
    // The tag is looked for in the first 64 bytes of the first frame. The end pointer kInfo + 4
    // leaves out the terminating zero, which need not follow the tag in the file.
    const bool info = std::search(source.file.begin() + source.frames.offsets[0],
                                  source.file.begin() + source.frames.offsets[0] + 64, kInfo, kInfo + 4) !=
                      source.file.begin() + source.frames.offsets[0] + 64;
    const std::size_t lead = info ? source.FrameBytes() : 0;
    // With an Info frame this checks one frame of zeros; without one, both sides are empty and it
    // passes.
    EXPECT_EQ(Bytes(lead, 0), Bytes(pcm.begin(), pcm.begin() + static_cast<long>(lead)));
    const auto ours = Samples(Bytes(pcm.begin() + static_cast<long>(lead), pcm.end()));
    const auto mpg123 = Samples(ToolDecode(source.path, "mpg123 -q --no-gapless -s {in} > {out}"));
    EXPECT_EQ(mpg123.size(), ours.size());
    // Decoders of MPEG audio round differently, so samples may differ by 2 steps out of the 16-bit
    // range. The count of samples has to match exactly.
    EXPECT_LE(MaxDifference(ours, mpg123), 2);
    if (GetParam().lameLag) {
        const auto lame = Samples(ToolDecode(source.path, "lame --quiet --decode -t {in} {out}"));
        // Guards the comparison below: a lame output that is nearly empty fails here and cannot
        // count as agreement over a few samples.
        ASSERT_GT(lame.size(), ours.size() / 2);
        const auto lag = static_cast<std::size_t>(GetParam().lameLag);
        // The lag is in samples per channel, while the lists interleave the channels, so 1105
        // becomes 2210 entries in stereo.
        EXPECT_LE(MaxDifference(lame, ours, lag * source.frames.channels), 2);
    }
}

TEST_P(MpegDecode, TimeRangesMatchTheWholeDecode)
{
    const CMpegSource source(GetParam());
    if (!source.Made()) GTEST_SKIP() << "lame, ffmpeg or sox missing";
    auto decoder = source.Decoder();
    const Bytes whole = DecodeTimes(decoder.Get(), source.file, 0, -1);
    const double rate = source.frames.rate;
    const double frame = source.frames.samplesPerFrame / rate;
    const double length = static_cast<double>(source.frames.offsets.size()) * frame;
    // Times are built from the frame length of the fixture, so the same positions within frames
    // are reached at each sample rate. A stop of -1 means the end of the stream.
    const std::pair<double, double> ranges[] = {
        {0, frame},                          // the first frame
        {length / 2, length / 2 + 0.25},     // the middle
        {length - frame, -1},                // the last frame
        {1.0 + frame / 4, 1.0 + frame / 2},  // inside one frame
        {0.5, 40 * frame},                   // a stop on a frame boundary
    };
    const DWORD frameBytes = source.frames.channels * 2;
    for (auto [start, stop] : ranges) {
        SCOPED_TRACE(testing::Message() << start << " to " << stop);
        const Bytes part = DecodeTimes(decoder.Get(), source.file, start, stop);
        // Start and stop are truncated just as DecodeTimes truncates them; rounding here would
        // make the sizes differ by a sample.
        const auto s0 = static_cast<std::size_t>(rate * start);
        const std::size_t s1 = stop < 0 ? whole.size() / frameBytes : static_cast<std::size_t>(rate * stop);
        ASSERT_EQ((s1 - s0) * frameBytes, part.size());
        const Bytes expect(whole.begin() + static_cast<long>(s0 * frameBytes),
                           whole.begin() + static_cast<long>(s1 * frameBytes));
        // A range is decoded from a few frames before its start and not from the beginning of the
        // stream, so one step of difference is allowed here. Splits of the same range get no such
        // allowance.
        EXPECT_LE(MaxDifference(Samples(part), Samples(expect)), 1);
    }
}

TEST_P(MpegDecode, AnySplitGivesTheSameOutput)
{
    const CMpegSource source(GetParam());
    if (!source.Made()) GTEST_SKIP() << "lame, ffmpeg or sox missing";
    auto decoder = source.Decoder();
    const Bytes whole = DecodeTimes(decoder.Get(), source.file, 0, -1);
    // The values are the block factor, the destination factor and the seed, where seed 0 keeps
    // block sizes fixed. The second row is the tight one: blocks of up to four input buffers meet
    // room for a single output buffer, so input may have to be handed back and offered again. Each
    // pass begins with a new Init on the same decoder.
    for (auto [block, dest, seed] : {std::tuple{1u, 3u, 0u}, {1u, 1u, 7u}, {2u, 3u, 11u}}) {
        SCOPED_TRACE(testing::Message() << block << " " << dest << " " << seed);
        EXPECT_EQ(whole, DecodeTimes(decoder.Get(), source.file, 0, -1, block, dest, seed));
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MpegDecode, testing::ValuesIn(kMpegFixtures),
                         [](const auto& p) { return CaseName(p.param.name); });

// Layer I frames of digital silence: 44.1 kHz stereo at 32 kbit/s, every
// header the same, the payload zero (all bit allocations 0).
TEST(MpegDecode, LayerOneSilenceGivesZeros)
{
    CTempDir dir;
    Bytes file;
    SMpegFrames frames;
    const std::uint32_t length = (12 * 32000 / 44100) * 4;
    for (int i = 0; i < 30; ++i) {
        // Taken before the frame is appended, so the offsets run 0, 32, 64 and so on.
        frames.offsets.push_back(static_cast<std::uint32_t>(file.size()));
        Bytes frame(length, 0);
        frame[0] = 0xFF, frame[1] = 0xFF, frame[2] = 0x10, frame[3] = 0x00;
        file.insert(file.end(), frame.begin(), frame.end());
    }
    frames.lastLength = length;
    frames.samplesPerFrame = 384;
    frames.rate = 44100;
    frames.channels = 2;
    // The source goes to disk before IndexBytes reads its size and time.
    const std::string path = dir.Write("layer1.mp1", file).string();
    dir.Write("layer1.mvm", IndexBytes(path, IndexOf(frames)));
    auto decoder = NewDecoder();
    CBstr index(dir.File("layer1.mvm")), source(path);
    ASSERT_EQ(S_OK, decoder->SetIndexFile(index.Get(), source.Get()));
    EXPECT_EQ(Bytes(30 * 384 * 4, 0), DecodeTimes(decoder.Get(), file, 0, -1));
}

// MP3 held in WAV (format 0x0055 with its MPEGLAYER3WAVEFORMAT record): the
// whole data decodes without an index, as mpg123 decodes the same bytes.
TEST(MpegDecode, MpegInWaveWithoutAnIndex)
{
    const std::string path =
        MadeFile("mp3_in.wav", 44100, 2, 2, "ffmpeg -v error -i {src} -c:a libmp3lame -b:a 128k -f wav {out}");
    SWaveParts parts;
    if (path.empty() || !HaveTool("mpg123") || !SplitWave(ReadFileBytes(path), parts))
        GTEST_SKIP() << "ffmpeg with lame, sox or mpg123 missing";
    // The 18 bytes of the basic record and the 12 that MPEGLAYER3WAVEFORMAT adds.
    ASSERT_EQ(30u, parts.format.size());
    CTempDir dir;
    const std::string mp3 = dir.Write("data.mp3", parts.data).string();
    auto decoder = NewDecoder();
    // Set without the check, so that zero to zero below selects the whole data and Init needs no
    // frame positions.
    ASSERT_EQ(S_OK, decoder->SetInFormat(parts.format.data(), 30, static_cast<LONG>(parts.data.size()), FALSE, nullptr));
    SRange range;
    ASSERT_EQ(S_OK, decoder->Init(0, 0, &range.start, &range.stop, &range.skip));
    EXPECT_EQ(static_cast<LONG>(parts.data.size()), range.stop);
    const Bytes pcm = DecodeRange(decoder.Get(), parts.data, range);
    // The reference comes from the bare data chunk written to its own file, so both decoders see
    // the same bytes with no WAV header around them.
    const auto mpg123 = Samples(ToolDecode(mp3, "mpg123 -q --no-gapless -s {in} > {out}"));
    const SMpegFrames frames = WalkMpegFrames(parts.data);
    ASSERT_EQ(frames.offsets.size() * 1152 * 4, pcm.size());
    // mpg123 leaves out an Info frame where the encoder wrote one.
    const std::size_t lead = pcm.size() / 2 - mpg123.size();
    EXPECT_TRUE(lead == 0 || lead == 1152 * 2);
    EXPECT_LE(MaxDifference(Samples(Bytes(pcm.begin() + static_cast<long>(2 * lead), pcm.end())), mpg123), 2);
}

struct SWaveFixture {
    const char* name;
    int rate, channels;
    const char* command;
    bool soxAgrees;  // sox decodes it to the same samples as ffmpeg
    // Read by the split test, which then enlarges the destination for random block sizes.
    bool g711;       // blocks of G.711 need a destination of twice their size
};

const SWaveFixture kWaveFixtures[] = {
    {"ms_mono.wav", 22050, 1, "ffmpeg -v error -i {src} -c:a adpcm_ms {out}", true, false},
    {"ms_stereo_256.wav", 44100, 2, "ffmpeg -v error -i {src} -c:a adpcm_ms -block_size 256 {out}", true, false},
    {"ms_stereo_2048.wav", 44100, 2, "ffmpeg -v error -i {src} -c:a adpcm_ms -block_size 2048 {out}", true, false},
    {"ima_mono.wav", 11025, 1, "ffmpeg -v error -i {src} -c:a adpcm_ima_wav {out}", false, false},
    {"ima_stereo_512.wav", 44100, 2, "ffmpeg -v error -i {src} -c:a adpcm_ima_wav -block_size 512 {out}", false, false},
    {"ima_stereo_4096.wav", 48000, 2, "ffmpeg -v error -i {src} -c:a adpcm_ima_wav -block_size 4096 {out}", false, false},
    // G.711 last: the two rows without blocks.
    {"alaw.wav", 8000, 1, "sox {src} -e a-law {out}", true, true},
    {"mulaw_stereo.wav", 8000, 2, "sox {src} -e u-law {out}", true, true},
};

class WaveDecode : public ::testing::TestWithParam<SWaveFixture> {
protected:
    void SetUp() override
    {
        m_path = MadeFile(GetParam().name, GetParam().rate, GetParam().channels, 3, GetParam().command);
        // Skipping in SetUp keeps the test body from running, so the tests can use m_parts without
        // checking it.
        if (m_path.empty() || !SplitWave(ReadFileBytes(m_path), m_parts)) GTEST_SKIP() << "ffmpeg or sox missing";
    }
    ComPtr<IMevoAudioDecoder> Decoder()
    {
        auto decoder = NewDecoder();
        EXPECT_EQ(S_OK, decoder->SetInFormat(m_parts.format.data(), static_cast<LONG>(m_parts.format.size()),
                                             static_cast<LONG>(m_parts.data.size()), TRUE, nullptr));
        return decoder;
    }

    std::string m_path;
    SWaveParts m_parts;
};

TEST_P(WaveDecode, EqualsFfmpegAndSox)
{
    auto decoder = Decoder();
    const Bytes pcm = DecodeTimes(decoder.Get(), m_parts.data, 0, -1);
    // Equality is exact here, with no tolerance as in the MPEG tests: these formats decode by
    // integer steps that leave no room for rounding.
    EXPECT_EQ(ToolDecode(m_path, "ffmpeg -v error -i {in} -f s16le {out}"), pcm);
    if (GetParam().soxAgrees) {
        EXPECT_EQ(ToolDecode(m_path, "sox {in} -t raw -e signed -b 16 {out}"), pcm);
    }
    double seconds = 0;
    ASSERT_EQ(S_OK, decoder->GetDuration(&seconds));
    // Multiplying the duration by the rate gives samples per channel, which must equal what was
    // really decoded, including for block formats with their fixed samples per block.
    EXPECT_DOUBLE_EQ(static_cast<double>(pcm.size() / (GetParam().channels * 2)), seconds * GetParam().rate);
}

TEST_P(WaveDecode, RangesAndSplitsMatchTheWholeDecode)
{
    auto decoder = Decoder();
    const Bytes whole = DecodeTimes(decoder.Get(), m_parts.data, 0, -1);
    const DWORD frameBytes = static_cast<DWORD>(GetParam().channels) * 2;
    // The first range is shorter than a codec block, 22 samples at 22050 Hz, and the third runs to
    // the end. The others start and stop wherever the times happen to fall, so the skip and the
    // final trim both matter.
    for (auto [start, stop] : {std::pair{0.0, 0.001}, {1.25, 1.5}, {2.9, -1.0}, {0.5, 2.0}}) {
        SCOPED_TRACE(testing::Message() << start << " to " << stop);
        const Bytes part = DecodeTimes(decoder.Get(), m_parts.data, start, stop);
        const auto s0 = static_cast<std::size_t>(GetParam().rate * start);
        const std::size_t s1 = stop < 0 ? whole.size() / frameBytes : static_cast<std::size_t>(GetParam().rate * stop);
        EXPECT_EQ(Bytes(whole.begin() + static_cast<long>(s0 * frameBytes),
                        whole.begin() + static_cast<long>(s1 * frameBytes)),
                  part);
    }
    for (auto [block, dest, seed] : {std::tuple{1u, 3u, 0u}, {1u, 1u, 5u}, {3u, 3u, 9u}}) {
        SCOPED_TRACE(testing::Message() << block << " " << dest << " " << seed);
        // G.711 refuses a destination smaller than twice the block and hands nothing back. Random
        // blocks reach four times the block factor, so the room grows with them: a factor of 1
        // gets 4 buffers and a factor of 3 gets 12. The codec formats keep the smaller room.
        const DWORD room = GetParam().g711 && seed ? std::max(dest, 4 * block) : dest;
        EXPECT_EQ(whole, DecodeTimes(decoder.Get(), m_parts.data, 0, -1, block, room, seed));
    }
}

// A RIFF WAV of a format record and data.
Bytes WaveFile(const Bytes& format, const Bytes& data)
{
    Bytes file;
    // Writes a chunk head: four characters of the tag without its terminating zero, then the size
    // with the low byte first.
    auto put = [&](const char* tag, std::uint32_t size) {
        file.insert(file.end(), tag, tag + 4);
        for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    };
    // The outer size counts all that follows it, including the pad byte: a 20-byte format and 101
    // bytes of data give 4 + 28 + 8 + 101 + 1 = 142. The size in the data chunk stays 101, since
    // RIFF leaves padding out of a chunk's own size.
    put("RIFF", static_cast<std::uint32_t>(4 + 8 + format.size() + 8 + data.size() + (data.size() & 1)));
    file.insert(file.end(), {'W', 'A', 'V', 'E'});
    put("fmt ", static_cast<std::uint32_t>(format.size()));
    file.insert(file.end(), format.begin(), format.end());
    put("data", static_cast<std::uint32_t>(data.size()));
    file.insert(file.end(), data.begin(), data.end());
    // Chunks start on even positions, so odd data is followed by one zero byte. The cut files
    // below often have an odd length.
    if (data.size() & 1) file.push_back(0);
    return file;
}

// The ADPCM fixtures, whose data comes in blocks.
class AdpcmDecode : public WaveDecode {};

TEST_P(AdpcmDecode, PartialLastBlockEqualsFfmpeg)
{
    WAVEFORMATEX f;
    // Copied out because the format is held as plain bytes, which need not be aligned for the
    // structure.
    std::memcpy(&f, m_parts.format.data(), sizeof f);
    // Cut inside the last block, past its header, and inside a header.
    for (const std::size_t tail : {std::size_t{f.nBlockAlign} / 2 + 3, std::size_t{3}}) {
        SCOPED_TRACE(tail);
        Bytes data = m_parts.data;
        // Takes off one whole block and gives back the first bytes of it, so the earlier blocks
        // stay complete.
        data.resize(data.size() - f.nBlockAlign + tail);
        CTempDir dir;
        const std::string cut = dir.Write("cut.wav", WaveFile(m_parts.format, data)).string();
        auto decoder = NewDecoder();
        // The decoder is told the shortened size. With the full one, the cut block would not be
        // the end of the stream.
        ASSERT_EQ(S_OK, decoder->SetInFormat(m_parts.format.data(), static_cast<LONG>(m_parts.format.size()),
                                             static_cast<LONG>(data.size()), TRUE, nullptr));
        EXPECT_EQ(ToolDecode(cut, "ffmpeg -v error -i {in} -f s16le {out}"), DecodeTimes(decoder.Get(), data, 0, -1));
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WaveDecode, testing::ValuesIn(kWaveFixtures),
                         [](const auto& p) { return CaseName(p.param.name); });
// The end is moved back by two to leave out the G.711 rows, so those must stay last in the table,
// and this number has to change if their count does.
INSTANTIATE_TEST_SUITE_P(Fixtures, AdpcmDecode,
                         testing::ValuesIn(std::begin(kWaveFixtures), std::end(kWaveFixtures) - 2),
                         [](const auto& p) { return CaseName(p.param.name); });

}  // namespace
}  // namespace mevo::test

// Damaged and random streams: no crash, the length the index or the format
// gives, and the audio away from the damage as the clean decode.
#include "tests/decoder/decoder_fixture.h"

#include "tests/support/temp_dir.h"

#include <cmath>
#include <cstring>
#include <random>

namespace mevo::test {
namespace {

// The largest difference of two decodes from sample frame `from` on.
int DifferenceFrom(const Bytes& a, const Bytes& b, std::size_t fromByte)
{
    // The position counts bytes and should fall on a sample boundary. A start at or past either
    // end yields 0, which looks like a perfect match, so callers have to compare the lengths
    // first.
    if (fromByte >= a.size() || fromByte >= b.size()) return 0;
    return MaxDifference(Samples(Bytes(a.begin() + static_cast<long>(fromByte), a.end())),
                         Samples(Bytes(b.begin() + static_cast<long>(fromByte), b.end())));
}

// Holds one encoded file and the frame positions found in it while intact. Decode can then be
// given altered bytes while the index goes on describing the original frames.
class CMpegFile {
public:
    CMpegFile()
    {
        const std::string path = MadeFile("damage_cbr.mp3", 44100, 2, 3, "lame --quiet -b 128 {src} {out}");
        // Without the encoder the file stays empty, which the test takes as its sign to skip.
        if (path.empty()) return;
        file = ReadFileBytes(path);
        frames = WalkMpegFrames(file);
    }
    // A decoder of bytes (the same length as the file) through the file's index.
    Bytes Decode(const Bytes& bytes, std::size_t cutTo = 0)
    {
        // Each call overwrites the same two files and uses a new decoder, so nothing from an
        // earlier case carries over.
        const std::string path = m_dir.Write("damaged.mp3", bytes).string();
        m_dir.Write("damaged.mvm", IndexBytes(path, IndexOf(frames)));
        auto decoder = NewDecoder();
        CBstr index(m_dir.File("damaged.mvm")), source(path);
        EXPECT_EQ(S_OK, decoder->SetIndexFile(index.Get(), source.Get()));
        SRange range;
        EXPECT_EQ(S_OK, decoder->Init(0, -1, &range.start, &range.stop, &range.skip));
        // A source cut short ends where its bytes end.
        if (cutTo) range.stop = static_cast<LONG>(cutTo);
        // The bytes are cut together with range.stop, while the index still lists the frames
        // beyond the cut. With cutTo 0 the whole input is used.
        const Bytes cut(bytes.begin(), bytes.begin() + static_cast<long>(cutTo ? cutTo : bytes.size()));
        return DecodeRange(decoder.Get(), cut, range);
    }
    // Four bytes per sample frame: two channels of 16 bits.
    std::size_t FrameBytes() const { return frames.samplesPerFrame * 4; }

    Bytes file;
    SMpegFrames frames;

private:
    CTempDir m_dir;
};

TEST(DecoderDamage, MpegStreams)
{
    CMpegFile mpeg;
    if (mpeg.file.empty()) GTEST_SKIP() << "lame or sox missing";
    const Bytes clean = mpeg.Decode(mpeg.file);
    const std::size_t length = mpeg.frames.offsets.size() * mpeg.FrameBytes();
    ASSERT_EQ(length, clean.size());
    // Frame 40 leaves intact frames on both sides of the damage, so decoding can be compared
    // before it and after it.
    const std::uint32_t at = mpeg.frames.offsets[40];
    struct SCase {
        const char* name;
        std::size_t from, count;  // bytes overwritten, by random ones or zeros
        bool randomBytes;
        std::size_t cutTo;  // the source ends here, 0 for whole
    };
    // At 128 kbit/s and 44100 Hz a frame has 417 or 418 bytes. The first case therefore stays
    // within frame 40 and spares its header, and the 1251 bytes of the third reach into frame 42
    // but not beyond it.
    const SCase cases[] = {
        {"RandomBytesInsideFrames", at + 40, 200, true, 0},
        // Random bytes in a header may make another valid one (of Layer I, say).
        {"HeaderZeroed", at, 4, false, 0},
        {"ThreeFramesOfRandomBytes", at, 3 * 417, true, 0},
        {"EndInsideTheLastFrame", 0, 0, false, mpeg.frames.offsets.back() + 100},
        {"EndInsideTheLastHeader", 0, 0, false, mpeg.frames.offsets.back() + 2},
    };
    // One generator serves the cases in turn, so adding or moving a case changes the random bytes
    // of those after it.
    std::mt19937 random(3);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes damaged = mpeg.file;
        for (std::size_t i = 0; i < c.count; ++i)
            damaged[c.from + i] = c.randomBytes ? static_cast<std::uint8_t>(random()) : 0;
        const Bytes pcm = mpeg.Decode(damaged, c.cutTo);
        // A header cut by the end of the source is no frame.
        const std::size_t expect = c.cutTo && c.cutTo - mpeg.frames.offsets.back() < 4 ? length - mpeg.FrameBytes()
                                                                                       : length;
        // A cut 100 bytes into the last frame keeps the full length; one 2 bytes in leaves half a
        // header and costs one frame of output. This check also has to come before the comparisons
        // below, which take ranges from pcm.
        ASSERT_EQ(expect, pcm.size());
        const std::size_t damagedFrame = c.cutTo ? mpeg.frames.offsets.size() - 1 : 40;
        // Up to the damage the same, from a few frames after it again.
        EXPECT_EQ(Bytes(clean.begin(), clean.begin() + static_cast<long>(damagedFrame * mpeg.FrameBytes())),
                  Bytes(pcm.begin(), pcm.begin() + static_cast<long>(damagedFrame * mpeg.FrameBytes())));
        // A Layer III frame may draw on bits stored in earlier frames and overlaps its neighbour
        // in the output, so damage spreads a little; eight frames leave room for that. For the cut
        // sources this start lies past the end and the difference is 0.
        EXPECT_LE(DifferenceFrom(clean, pcm, (damagedFrame + 8) * mpeg.FrameBytes()), 2);
    }
}

// Splits a made WAVE file into its format record and its data, so that damaged data can be decoded
// under the untouched format. The data stays empty when the file could not be made.
class CWaveFile {
public:
    CWaveFile(const char* name, int channels, const char* command)
    {
        const std::string path = MadeFile(name, 22050, channels, 2, command);
        if (!path.empty()) SplitWave(ReadFileBytes(path), parts);
    }
    Bytes Decode(const Bytes& data) const
    {
        auto decoder = NewDecoder();
        // Working on a copy leaves the stored format as it was for the next decode.
        Bytes format = parts.format;
        EXPECT_EQ(S_OK, decoder->SetInFormat(format.data(), static_cast<LONG>(format.size()),
                                             static_cast<LONG>(data.size()), TRUE, nullptr));
        return DecodeTimes(decoder.Get(), data, 0, -1);
    }
    SWaveParts parts;
};

// An ADPCM block carries its own starting state, so damage in block 5 must change nothing in the
// blocks around it. Blocks 0 to 4 and those from 6 on are compared exactly.
TEST(DecoderDamage, AdpcmBlocksStandAlone)
{
    struct SCase {
        const char* name;
        const char* file;
        int channels;
        const char* command;
        std::size_t offsetInBlock;  // where the damage goes in block 5
        std::size_t count;
    };
    // Offset plus count must stay within one block, or block 6 would be damaged too and its
    // comparison would fail. The second case starts at byte 3 and so keeps the predictor byte
    // valid, which means the block is decoded and not refused.
    const SCase cases[] = {
        // A predictor beyond the seven: the block is refused and becomes silence.
        {"MsPredictorSeven", "damage_ms.wav", 1, "ffmpeg -v error -i {src} -c:a adpcm_ms {out}", 0, 0},
        {"MsRandomBytes", "damage_ms.wav", 1, "ffmpeg -v error -i {src} -c:a adpcm_ms {out}", 3, 100},
        {"ImaRandomBytes", "damage_ima.wav", 2, "ffmpeg -v error -i {src} -c:a adpcm_ima_wav {out}", 0, 300},
    };
    std::mt19937 random(5);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CWaveFile wave(c.file, c.channels, c.command);
        if (wave.parts.data.empty()) GTEST_SKIP() << "ffmpeg or sox missing";
        const Bytes clean = wave.Decode(wave.parts.data);
        WAVEFORMATEX f;
        std::memcpy(&f, wave.parts.format.data(), sizeof f);
        // The samples per block follow the 18 bytes of WAVEFORMATEX, low byte first. Times
        // channels and two bytes per sample, they give the size of one decoded block.
        const std::size_t perBlock = static_cast<std::size_t>(wave.parts.format[18] | wave.parts.format[19] << 8);
        const std::size_t blockOut = perBlock * f.nChannels * 2;
        Bytes data = wave.parts.data;
        std::uint8_t* block = data.data() + 5 * f.nBlockAlign;
        // Valid predictor indexes run from 0 to 6, so 7 is the first one out of range. A count of
        // 0 marks this case here and in the silence check below.
        if (c.count == 0) block[0] = 7;
        for (std::size_t i = 0; i < c.count; ++i) block[c.offsetInBlock + i] = static_cast<std::uint8_t>(random());
        const Bytes pcm = wave.Decode(data);
        // A refused block must still take up its full time, or the later blocks would shift and
        // the comparison after it would be meaningless.
        ASSERT_EQ(clean.size(), pcm.size());
        EXPECT_EQ(Bytes(clean.begin(), clean.begin() + static_cast<long>(5 * blockOut)),
                  Bytes(pcm.begin(), pcm.begin() + static_cast<long>(5 * blockOut)));
        EXPECT_EQ(Bytes(clean.begin() + static_cast<long>(6 * blockOut), clean.end()),
                  Bytes(pcm.begin() + static_cast<long>(6 * blockOut), pcm.end()));
        if (c.count == 0) {
            EXPECT_EQ(Bytes(blockOut, 0), Bytes(pcm.begin() + static_cast<long>(5 * blockOut),
                                                pcm.begin() + static_cast<long>(6 * blockOut)));
        }
    }
}

// Noise has no clean decode to compare with, so only the amount of output is checked: against the
// decoder's own duration for the WAVE formats, and against the index for MPEG.
TEST(DecoderDamage, RandomBytesAsEachFormat)
{
    std::mt19937 random(11);
    Bytes noise(40000);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    struct SCase {
        const char* name;
        Bytes format;
    };
    // The samples per block follow from the 512-byte blocks. MS stereo has 14 header bytes and two
    // samples per channel in them: (512 - 14) * 8 / (4 * 2) + 2 = 500. IMA mono has 4 header bytes
    // and one sample: (512 - 4) * 8 / 4 + 1 = 1017.
    const SCase cases[] = {
        {"MsAdpcm", FormatRecord(0x02, 2, 22050, 512, 4, Words({500}))},
        {"ImaAdpcm", FormatRecord(0x11, 1, 11025, 512, 4, Words({1017}))},
        {"ALaw", FormatRecord(0x06, 2, 8000, 2, 8)},
        {"MuLaw", FormatRecord(0x07, 1, 8000, 1, 8)},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoder = NewDecoder();
        Bytes format = c.format;
        ASSERT_EQ(S_OK, decoder->SetInFormat(format.data(), static_cast<LONG>(format.size()),
                                             static_cast<LONG>(noise.size()), TRUE, nullptr));
        double seconds = 0;
        ASSERT_EQ(S_OK, decoder->GetDuration(&seconds));
        const Bytes pcm = DecodeTimes(decoder.Get(), noise, 0, -1);
        WAVEFORMATEX f;
        std::memcpy(&f, format.data(), sizeof f);
        // Rounding removes the error of the division into seconds. For A-law, 2.5 seconds at 8000
        // Hz are 20000 frames, or 80000 bytes of 16-bit stereo.
        EXPECT_EQ(static_cast<std::size_t>(std::llround(seconds * f.nSamplesPerSec)) * f.nChannels * 2, pcm.size());
    }
    // As MPEG audio: frames of 417 bytes by the index, none of them real.
    CTempDir dir;
    const std::string path = dir.Write("noise.mp3", noise).string();
    SIndexFields fields;
    // Only whole frames are listed: 95 of them take 39615 of the 40000 bytes, and a 96th would end
    // at 40032.
    for (std::uint32_t at = 0; at + 417 <= noise.size(); at += 417) fields.offsets.push_back(at);
    dir.Write("noise.mvm", IndexBytes(path, fields));
    auto decoder = NewDecoder();
    CBstr index(dir.File("noise.mvm")), source(path);
    ASSERT_EQ(S_OK, decoder->SetIndexFile(index.Get(), source.Get()));
    const Bytes pcm = DecodeTimes(decoder.Get(), noise, 0, -1);
    const double frames = static_cast<double>(pcm.size()) / (1152 * 4);
    // A frame decodes to 1152 stereo samples of 16 bits, 4608 bytes. With 95 frames listed, the
    // output may be off by at most 4.75 frames.
    EXPECT_NEAR(static_cast<double>(fields.offsets.size()), frames, 0.05 * static_cast<double>(fields.offsets.size()));
}

}  // namespace
}  // namespace mevo::test

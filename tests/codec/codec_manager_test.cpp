/*
 * Checks the ACM stream calls from three sides: which source formats a query accepts, what names
 * the format tags carry, and whether decoded MPEG audio agrees with mpg123. Small builders lay out
 * wave-format records byte by byte, so that a case can hold a record that is wrong in a single
 * field. ConvertAll drives one stream through open, size, prepare, convert, unprepare and close,
 * in that order. The MPEG test feeds it the frames found by WalkMpegFrames and is skipped when the
 * tools are missing.
 */
#include "platform/codec_manager.h"

#include "tests/codec/tool_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace mevo::test {
namespace {

// A wave-format record with extra bytes.
struct SFormat {
    Bytes bytes;
    // Points into bytes, so it holds only as long as this SFormat lives and bytes is not resized.
    const WAVEFORMATEX* Get() const { return reinterpret_cast<const WAVEFORMATEX*>(bytes.data()); }
};

// The extra bytes follow the structure directly and cbSize counts them. The average byte rate is
// rate times blockAlign whatever the tag.
SFormat Format(WORD tag, WORD channels, DWORD rate, WORD blockAlign, WORD bits, const Bytes& extra = {})
{
    WAVEFORMATEX f{tag, channels, rate, rate * blockAlign, blockAlign, bits, static_cast<WORD>(extra.size())};
    SFormat format;
    format.bytes.resize(sizeof f + extra.size());
    std::memcpy(format.bytes.data(), &f, sizeof f);
    std::copy(extra.begin(), extra.end(), format.bytes.begin() + sizeof f);
    return format;
}

// Two bytes a sample: stereo at 44100 Hz gives a block of 4 bytes and 176400 bytes a second.
WAVEFORMATEX Pcm16(WORD channels, DWORD rate)
{
    return {WAVE_FORMAT_PCM, channels, rate, rate * channels * 2u, static_cast<WORD>(channels * 2), 16, 0};
}

// Low byte first, negatives in two's complement: 1017 becomes F9 03 and -256 becomes 00 FF.
Bytes Words(std::initializer_list<int> words)
{
    Bytes b;
    for (int w : words) {
        b.push_back(static_cast<std::uint8_t>(w));
        b.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    return b;
}

// Samples per block, then the number of coefficient pairs, then the pairs: the 14 values of
// MS_STANDARD are counted as 7.
Bytes MsExtra(int samplesPerBlock, std::initializer_list<int> coefficients)
{
    Bytes extra = Words({samplesPerBlock, static_cast<int>(coefficients.size() / 2)});
    Bytes c = Words(coefficients);
    extra.insert(extra.end(), c.begin(), c.end());
    return extra;
}

// A macro, so that it expands inside a braced list and a case can append a further pair to it.
#define MS_STANDARD 256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232

struct SQueryCase {
    const char* name;
    SFormat source;
    MMRESULT expect;
};

TEST(CodecManager, QueryAnswersWhatTheDriversDecode)
{
    // The ADPCM limits follow from the 512-byte block. IMA mono has a 4-byte header holding one
    // sample, then two samples a byte: 508 * 2 + 1 = 1017. Microsoft ADPCM has 7 header bytes and
    // two samples per channel: (512 - 7) * 2 + 2 = 1012 for mono, 512 - 14 + 2 = 500 for stereo.
    // One sample more must be refused.
    const SQueryCase cases[] = {
        {"MpegStereo", Format(0x55, 2, 44100, 1, 0), MMSYSERR_NOERROR},
        {"Mpeg25Mono", Format(0x55, 1, 8000, 1, 0), MMSYSERR_NOERROR},
        {"MpegThreeChannels", Format(0x55, 3, 44100, 1, 0), ACMERR_NOTPOSSIBLE},
        {"MpegRateOutsideTables", Format(0x55, 2, 44000, 1, 0), ACMERR_NOTPOSSIBLE},
        {"ImaMono", Format(0x11, 1, 11025, 512, 4, Words({1017})), MMSYSERR_NOERROR},
        {"ImaFewerSamplesThanBlockHolds", Format(0x11, 1, 11025, 512, 4, Words({1000})), MMSYSERR_NOERROR},
        {"ImaMoreSamplesThanBlockHolds", Format(0x11, 1, 11025, 512, 4, Words({1018})), ACMERR_NOTPOSSIBLE},
        {"ImaSamplesPerBlockZero", Format(0x11, 1, 11025, 512, 4, Words({0})), ACMERR_NOTPOSSIBLE},
        {"ImaSamplesPerBlockMissing", Format(0x11, 1, 11025, 512, 4), ACMERR_NOTPOSSIBLE},
        {"ImaThreeBits", Format(0x11, 1, 11025, 512, 3, Words({1017})), ACMERR_NOTPOSSIBLE},
        {"ImaThreeChannels", Format(0x11, 3, 11025, 512, 4, Words({337})), ACMERR_NOTPOSSIBLE},
        {"MsStereo", Format(0x02, 2, 22050, 512, 4, MsExtra(500, {MS_STANDARD})), MMSYSERR_NOERROR},
        {"MsWithoutTable", Format(0x02, 1, 22050, 512, 4, Words({1012})), MMSYSERR_NOERROR},
        {"MsBlockTooSmall", Format(0x02, 2, 22050, 512, 4, MsExtra(501, {MS_STANDARD})), ACMERR_NOTPOSSIBLE},
        {"MsOtherTable", Format(0x02, 1, 22050, 512, 4, MsExtra(1012, {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460,
                                                                       -208, 392, -231})),
         ACMERR_NOTPOSSIBLE},
        {"MsEightPredictors", Format(0x02, 1, 22050, 512, 4, MsExtra(1012, {MS_STANDARD, 1, 1})), ACMERR_NOTPOSSIBLE},
        {"PcmHasNoDriver", Format(0x01, 2, 44100, 4, 16), ACMERR_NOTPOSSIBLE},
    };
    for (const SQueryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const WAVEFORMATEX* source = c.source.Get();
        const WAVEFORMATEX pcm = Pcm16(source->nChannels, source->nSamplesPerSec);
        // A query opens no stream, so there is no handle to receive or close.
        EXPECT_EQ(c.expect, acmStreamOpen(nullptr, nullptr, source, &pcm, nullptr, 0, 0, ACM_STREAMOPENF_QUERY));
        // The destination must be PCM of the source's rate and channels.
        const WAVEFORMATEX other = Pcm16(source->nChannels, source->nSamplesPerSec + 1);
        // Rate + 1 turns an accepted source into a refused one; a source already refused keeps its
        // code.
        EXPECT_EQ(c.expect == MMSYSERR_NOERROR ? ACMERR_NOTPOSSIBLE : c.expect,
                  acmStreamOpen(nullptr, nullptr, source, &other, nullptr, 0, 0, ACM_STREAMOPENF_QUERY));
    }
}

TEST(CodecManager, NamesTheTagsItDecodes)
{
    // The first pair spells out its type because the bare braces after it give the list nothing to
    // deduce from.
    for (auto [tag, name] : {std::pair<DWORD, std::u16string>{0x55, u"MPEG Layer-3"}, {0x02, u"Microsoft ADPCM"},
                             {0x11, u"IMA ADPCM"}}) {
        ACMFORMATTAGDETAILSW details{};
        details.cbStruct = sizeof details;
        details.dwFormatTag = tag;
        ASSERT_EQ(MMSYSERR_NOERROR, acmFormatTagDetailsW(nullptr, &details, ACM_FORMATTAGDETAILSF_FORMATTAG));
        EXPECT_EQ(name, std::u16string(details.szFormatTag));
    }
    ACMFORMATTAGDETAILSW details{};
    details.cbStruct = sizeof details;
    details.dwFormatTag = 0x1234;
    EXPECT_EQ(ACMERR_NOTPOSSIBLE, acmFormatTagDetailsW(nullptr, &details, ACM_FORMATTAGDETAILSF_FORMATTAG));
}

// One stream from open to close, converting the source in pieces of at most
// step bytes, the last one with END.
Bytes ConvertAll(const WAVEFORMATEX* source, const Bytes& data, DWORD step)
{
    const WAVEFORMATEX pcm = Pcm16(source->nChannels, source->nSamplesPerSec);
    HACMSTREAM stream = nullptr;
    EXPECT_EQ(MMSYSERR_NOERROR, acmStreamOpen(&stream, nullptr, source, &pcm, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME));
    // ASSERT macros need a function returning void, so a failed open is recorded above and ends in
    // empty output.
    if (!stream) return {};
    DWORD dstSize = 0;
    // Room for the output of a full step; smaller pieces reuse the same buffer.
    EXPECT_EQ(MMSYSERR_NOERROR, acmStreamSize(stream, step, &dstSize, ACM_STREAMSIZEF_SOURCE));
    Bytes src(step), dst(dstSize), out;
    ACMSTREAMHEADER header{};
    header.cbStruct = sizeof header;
    header.pbSrc = src.data();
    header.cbSrcLength = step;
    header.pbDst = dst.data();
    header.cbDstLength = dstSize;
    EXPECT_EQ(MMSYSERR_NOERROR, acmStreamPrepareHeader(stream, &header, 0));
    // START belongs to the first call alone. BLOCKALIGN has the converter take whole blocks and
    // report through cbSrcLengthUsed how far it got.
    DWORD flags = ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_BLOCKALIGN;
    std::size_t at = 0;
    while (at < data.size()) {
        const DWORD n = static_cast<DWORD>(std::min<std::size_t>(step, data.size() - at));
        // The last piece has no successor to complete a block, so BLOCKALIGN gives way to END.
        if (at + n == data.size()) flags = (flags & ~ACM_STREAMCONVERTF_BLOCKALIGN) | ACM_STREAMCONVERTF_END;
        std::memcpy(src.data(), data.data() + at, n);
        header.cbSrcLength = n;
        header.cbDstLength = dstSize;
        EXPECT_EQ(MMSYSERR_NOERROR, acmStreamConvert(stream, &header, flags));
        flags &= ~ACM_STREAMCONVERTF_START;
        out.insert(out.end(), dst.begin(), dst.begin() + header.cbDstLengthUsed);
        // Without progress the same piece would be offered forever.
        if (header.cbSrcLengthUsed == 0) break;
        // Bytes left unused are copied again at the front of the next piece.
        at += header.cbSrcLengthUsed;
    }
    // The header goes back to the lengths it was prepared with before it is unprepared, and that
    // comes before the close.
    header.cbSrcLength = step;
    header.cbDstLength = dstSize;
    EXPECT_EQ(MMSYSERR_NOERROR, acmStreamUnprepareHeader(stream, &header, 0));
    EXPECT_EQ(MMSYSERR_NOERROR, acmStreamClose(stream, 0));
    return out;
}

TEST(CodecManager, MpegDecodeMatchesMpg123)
{
    const std::string mp3 = MadeFile("cbr128.mp3", 44100, 2, 2, "lame --quiet -b 128 {src} {out}");
    if (mp3.empty() || !HaveTool("mpg123")) GTEST_SKIP() << "lame, sox or mpg123 missing";
    const Bytes file = ReadFileBytes(mp3);
    const SMpegFrames frames = WalkMpegFrames(file);
    // Two seconds hold about 76 frames of 1152 samples; this check also makes offsets[0] and
    // back() valid below.
    ASSERT_GT(frames.offsets.size(), 10u);
    // From the first frame to the end of the last, leaving out tags before and after them.
    const Bytes audio(file.begin() + frames.offsets[0], file.begin() + frames.offsets.back() + frames.lastLength);
    // Without --no-gapless, mpg123 would trim the encoder's delay and padding and the lengths
    // would differ.
    const Bytes reference = ToolDecode(mp3, "mpg123 -q --no-gapless -s {in} > {out}");
    const SFormat format = Format(0x55, 2, 44100, 1, 0);
    // A frame is 417 or 418 bytes here, so 100 splits each frame, 4096 holds several and 65536
    // takes the whole file at once.
    for (DWORD step : {100u, 4096u, 65536u}) {
        SCOPED_TRACE(step);
        const Bytes pcm = ConvertAll(format.Get(), audio, step);
        const DWORD frameBytes = frames.samplesPerFrame * 4;
        ASSERT_EQ(frames.offsets.size() * frameBytes, pcm.size());
        // lame's Info frame comes first as a frame of silence; mpg123 leaves it out.
        EXPECT_EQ(Bytes(frameBytes, 0), Bytes(pcm.begin(), pcm.begin() + frameBytes));
        const auto ours = Samples(Bytes(pcm.begin() + frameBytes, pcm.end()));
        const auto theirs = Samples(reference);
        // MaxDifference compares just the overlap, so a difference in length has to be caught
        // here.
        EXPECT_EQ(theirs.size(), ours.size());
        EXPECT_LE(MaxDifference(ours, theirs), 2);
    }
}

}  // namespace
}  // namespace mevo::test

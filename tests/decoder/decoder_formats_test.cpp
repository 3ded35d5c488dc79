// The decoder's format test, its answers about formats and buffers, and the
// G.711 path, through the interface a host holds.
#include "tests/decoder/decoder_fixture.h"

#include "tests/support/guarded_buffer.h"

#include <cstring>

namespace mevo::test {
namespace {

struct SFormatCase {
    const char* name;
    Bytes record;
    HRESULT checked;    // SetInFormat with bCheckSupported TRUE
    HRESULT unchecked;  // and FALSE
    // Holds -1 in rows where both calls fail, because the caller's variable is then left as it
    // was.
    LONG indexRequired;
};

// A mono block of 512 bytes has a 4-byte header that carries one sample, then 508 bytes of two
// samples each: 1 + 1016 = 1017, the extra word.
Bytes Ima() { return FormatRecord(0x11, 1, 11025, 512, 4, Words({1017})); }

TEST(DecoderObject, AnswersItsInterfaceAndNoMarshaler)
{
    auto decoder = NewDecoder();
    ASSERT_TRUE(decoder);
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(S_OK, decoder->QueryInterface(&unknown));
    ComPtr<IMarshal> marshal;
    EXPECT_EQ(E_NOINTERFACE, decoder->QueryInterface(&marshal));
    // A refused query must also leave the pointer null, or ComPtr would release something it does
    // not own.
    EXPECT_FALSE(marshal);
}

TEST(DecoderFormats, SetInFormatFollowsTheTable)
{
    Bytes short17 = FormatRecord(0x07, 1, 8000, 1, 8);
    // One byte short of the 18-byte record, so the length is refused before the fields matter: the
    // same mu-law fields pass at full length.
    short17.resize(17);
    // The check flag changes the result for unknown tags alone, which give E_NOTIMPL when checked
    // and S_OK when not. PCM, short records and bad field values are refused either way.
    const SFormatCase cases[] = {
        {"Pcm", FormatRecord(0x01, 2, 44100, 4, 16), E_INVALIDARG, E_INVALIDARG, -1},
        {"MsAdpcm", FormatRecord(0x02, 1, 22050, 512, 4, Words({1012})), S_OK, S_OK, FALSE},
        {"ALaw", FormatRecord(0x06, 1, 8000, 1, 8), S_OK, S_OK, FALSE},
        {"MuLaw", FormatRecord(0x07, 2, 8000, 2, 8), S_OK, S_OK, FALSE},
        {"ImaAdpcm", Ima(), S_OK, S_OK, FALSE},
        {"MpegLayer3", FormatRecord(0x55, 2, 44100, 1, 0), S_OK, S_OK, TRUE},
        {"OtherTag", FormatRecord(0x1234, 2, 44100, 4, 16), E_NOTIMPL, S_OK, FALSE},
        {"TagZero", FormatRecord(0, 2, 44100, 4, 16), E_NOTIMPL, S_OK, FALSE},
        {"SeventeenBytes", short17, E_UNEXPECTED, E_UNEXPECTED, -1},
        {"Rate7999", FormatRecord(0x07, 1, 7999, 1, 8), E_INVALIDARG, E_INVALIDARG, -1},
        {"NoChannels", FormatRecord(0x07, 0, 8000, 1, 8), E_INVALIDARG, E_INVALIDARG, -1},
        {"BlockAlignZero", FormatRecord(0x55, 2, 44100, 0, 0), E_INVALIDARG, E_INVALIDARG, -1},
        // One byte a sample is all the tables expand.
        {"MuLaw16Bit", FormatRecord(0x07, 1, 8000, 2, 16), E_INVALIDARG, E_INVALIDARG, -1},
        {"ALaw4Bit", FormatRecord(0x06, 1, 8000, 1, 4), E_INVALIDARG, E_INVALIDARG, -1},
        {"SixChannels", FormatRecord(0x06, 6, 8000, 6, 8), S_OK, S_OK, FALSE},
    };
    for (const SFormatCase& c : cases) {
        for (const LONG check : {TRUE, FALSE}) {
            SCOPED_TRACE(std::string(c.name) + (check ? " checked" : " unchecked"));
            // A new decoder for each run, since a format held from an earlier one would let
            // GetOutFormat succeed after a failed SetInFormat.
            auto decoder = NewDecoder();
            Bytes record = c.record;
            LONG indexRequired = -1;
            EXPECT_EQ(check ? c.checked : c.unchecked,
                      decoder->SetInFormat(record.data(), static_cast<LONG>(record.size()), 1000, check,
                                           &indexRequired));
            EXPECT_EQ((check ? c.checked : c.unchecked) == S_OK ? c.indexRequired : -1, indexRequired);
            BYTE out[18];
            // GetOutFormat serves as the probe for a held format: it answers E_UNEXPECTED as long
            // as no SetInFormat has succeeded.
            EXPECT_EQ((check ? c.checked : c.unchecked) == S_OK ? S_OK : E_UNEXPECTED, decoder->GetOutFormat(out, 18));
        }
    }
}

TEST(DecoderFormats, OutputIsPcm16WithAtMostTwoChannels)
{
    auto decoder = NewDecoder();
    // Six channels pass SetInFormat, but the output format is capped at two: 2 channels of 2 bytes
    // make a block of 4, and 8000 of those a second make 32000 bytes.
    Bytes record = FormatRecord(0x06, 6, 8000, 6, 8);
    ASSERT_EQ(S_OK, decoder->SetInFormat(record.data(), 18, 6000, TRUE, nullptr));
    WAVEFORMATEX out{};
    // The buffer must hold the full 18 bytes; with 17 the call refuses instead of writing part of
    // the record.
    EXPECT_EQ(E_INVALIDARG, decoder->GetOutFormat(reinterpret_cast<BYTE*>(&out), 17));
    ASSERT_EQ(S_OK, decoder->GetOutFormat(reinterpret_cast<BYTE*>(&out), 18));
    const WAVEFORMATEX expect{WAVE_FORMAT_PCM, 2, 8000, 32000, 4, 16, 0};
    // Comparing whole records also catches a wrong byte rate or a nonzero count of extra bytes.
    EXPECT_EQ(0, std::memcmp(&expect, &out, sizeof out));
    // More than two channels of G.711 would not match that output.
    LONG start, stop, skip;
    EXPECT_EQ(E_INVALIDARG, decoder->Init(0, -1, &start, &stop, &skip));
    BYTE src[6] = {}, dst[64];
    LONG rest, returned, last;
    EXPECT_EQ(E_INVALIDARG, decoder->Convert(src, 6, &rest, TRUE, dst, 64, &returned, &last));
}

TEST(DecoderFormats, SetInFormatThatFailsKeepsTheFormat)
{
    auto decoder = NewDecoder();
    Bytes mulaw = FormatRecord(0x07, 1, 8000, 1, 8), pcm = FormatRecord(0x01, 1, 8000, 2, 16);
    ASSERT_EQ(S_OK, decoder->SetInFormat(mulaw.data(), 18, 16000, TRUE, nullptr));
    EXPECT_EQ(E_INVALIDARG, decoder->SetInFormat(pcm.data(), 18, 16000, TRUE, nullptr));
    double seconds = 0;
    EXPECT_EQ(S_OK, decoder->GetDuration(&seconds));
    // The duration shows which format is held: 16000 bytes of mono mu-law at 8000 Hz last 2
    // seconds, while the refused 16-bit PCM would give 1.
    EXPECT_DOUBLE_EQ(2.0, seconds);
}

struct SInformationCase {
    const char* name;
    Bytes record;
    HRESULT result;
    // TRUE in the two G.711 rows and FALSE in the others, including those whose result is S_OK
    // through a codec.
    LONG known, indexRequired;
    const char16_t* formatName;  // null for none
};

TEST(DecoderFormats, GetFormatInformation)
{
    // A failing row can still fill its outputs. Six-channel MPEG gives E_FAIL together with its
    // name and an index requirement. The two E_INVALIDARG rows differ as well: PCM writes FALSE
    // for the index, while the low rate leaves it untouched at -1.
    const SInformationCase cases[] = {
        {"ALaw", FormatRecord(0x06, 1, 8000, 1, 8), S_OK, TRUE, FALSE, u"a-Law"},
        {"MuLaw", FormatRecord(0x07, 1, 8000, 1, 8), S_OK, TRUE, FALSE, u"mu-Law"},
        // The codec manager's names where it decodes the format.
        {"MpegLayer3", FormatRecord(0x55, 2, 44100, 1, 0), S_OK, FALSE, TRUE, u"MPEG Layer-3"},
        {"ImaAdpcm", Ima(), S_OK, FALSE, FALSE, u"IMA ADPCM"},
        {"MsAdpcm", FormatRecord(0x02, 1, 22050, 512, 4, Words({1012})), S_OK, FALSE, FALSE, u"Microsoft ADPCM"},
        {"MpegSixChannels", FormatRecord(0x55, 6, 44100, 1, 0), E_FAIL, FALSE, TRUE, u"MPEG Layer-3"},
        {"ImaWithoutSamplesPerBlock", FormatRecord(0x11, 1, 11025, 512, 4), E_FAIL, FALSE, FALSE, u"IMA ADPCM"},
        {"OtherTag", FormatRecord(0x1234, 2, 44100, 4, 16), E_FAIL, FALSE, FALSE, nullptr},
        {"Pcm", FormatRecord(0x01, 2, 44100, 4, 16), E_INVALIDARG, FALSE, FALSE, nullptr},
        {"Rate7999", FormatRecord(0x07, 1, 7999, 1, 8), E_INVALIDARG, FALSE, -1, nullptr},
    };
    for (const SInformationCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoder = NewDecoder();
        Bytes record = c.record;
        // Starting from -1 tells an output that was written as FALSE from one that was never
        // written.
        LONG known = -1, indexRequired = -1;
        BSTR name = nullptr;
        EXPECT_EQ(c.result, decoder->GetFormatInformation(record.data(), static_cast<LONG>(record.size()), &known,
                                                          &indexRequired, &name));
        EXPECT_EQ(c.known, known);
        EXPECT_EQ(c.indexRequired, indexRequired);
        EXPECT_EQ(std::u16string(c.formatName ? c.formatName : u""), std::u16string(BstrView(name)));
        // The name belongs to the caller. Rows without one may pass null here, which SysFreeString
        // accepts.
        SysFreeString(name);
        // No state changes.
        BYTE out[18];
        EXPECT_EQ(E_UNEXPECTED, decoder->GetOutFormat(out, 18));
    }
    auto decoder = NewDecoder();
    // The record is the one pointer that must not be null; the call below passes null for the
    // three outputs and still succeeds.
    EXPECT_EQ(E_POINTER, decoder->GetFormatInformation(nullptr, 18, nullptr, nullptr, nullptr));
    Bytes mulaw = FormatRecord(0x07, 1, 8000, 1, 8);
    EXPECT_EQ(S_OK, decoder->GetFormatInformation(mulaw.data(), 18, nullptr, nullptr, nullptr));
}

TEST(DecoderFormats, GetBufferSize)
{
    auto decoder = NewDecoder();
    LONG in = -1, out = -1, align = -1;
    // With no format held the sizes are written as 0, but the alignment keeps its old value and
    // the result is S_FALSE. When no alignment is asked for, the same state answers S_OK.
    EXPECT_EQ(S_FALSE, decoder->GetBufferSize(&in, &out, &align));
    EXPECT_EQ(0, in);
    EXPECT_EQ(0, out);
    EXPECT_EQ(-1, align);
    EXPECT_EQ(S_OK, decoder->GetBufferSize(&in, &out, nullptr));
    Bytes mulaw = FormatRecord(0x07, 2, 8000, 2, 8);
    ASSERT_EQ(S_OK, decoder->SetInFormat(mulaw.data(), 18, 8000, TRUE, nullptr));
    EXPECT_EQ(S_OK, decoder->GetBufferSize(&in, &out, &align));
    // A format alone settles the alignment, here 2 bytes for a stereo sample pair. The input size
    // stays 0 until Init.
    EXPECT_EQ(0, in);
    EXPECT_EQ(2, align);
    LONG start, stop, skip;
    ASSERT_EQ(S_OK, decoder->Init(0, -1, &start, &stop, &skip));
    EXPECT_EQ(S_OK, decoder->GetBufferSize(&in, &out, &align));
    EXPECT_EQ(2048, in);
    // Each mu-law byte expands to a 16-bit sample, so the output buffer is twice the input.
    EXPECT_EQ(4096, out);
    Bytes ima = Ima();
    ASSERT_EQ(S_OK, decoder->SetInFormat(ima.data(), 20, 8000, TRUE, nullptr));
    EXPECT_EQ(S_OK, decoder->GetBufferSize(nullptr, nullptr, &align));
    // The block of this format is 512 bytes, yet the alignment is 1: a caller may cut the source
    // anywhere, and DecodeRange relies on this for its random block sizes.
    EXPECT_EQ(1, align);
}

TEST(DecoderFormats, MuLawConvert)
{
    auto decoder = NewDecoder();
    Bytes mulaw = FormatRecord(0x07, 2, 8000, 2, 8);
    ASSERT_EQ(S_OK, decoder->SetInFormat(mulaw.data(), 18, 4, TRUE, nullptr));
    // The ends of both halves of the table: 0x00 and 0x80 are the loudest negative and positive
    // values, 0x7F and 0xFF both decode to zero.
    BYTE src[4] = {0x00, 0x7F, 0x80, 0xFF};
    CGuardedBuffer dst(64);
    LONG rest = -1, returned = -1, last = -1;
    // The refusals in turn: 3 bytes are not whole stereo pairs, 7 bytes cannot hold the 8 that 4
    // bytes expand to, an empty source is an error even when marked last, and the count of unused
    // bytes must have somewhere to go.
    EXPECT_EQ(E_INVALIDARG, decoder->Convert(src, 3, &rest, TRUE, dst.Data(), 64, &returned, &last));
    EXPECT_EQ(E_INVALIDARG, decoder->Convert(src, 4, &rest, TRUE, dst.Data(), 7, &returned, &last));
    EXPECT_EQ(E_INVALIDARG, decoder->Convert(src, 0, &rest, TRUE, dst.Data(), 64, &returned, &last));
    EXPECT_EQ(E_POINTER, decoder->Convert(src, 4, nullptr, TRUE, dst.Data(), 64, &returned, &last));
    // G.711 converts without an Init, unlike the codec formats, which answer E_UNEXPECTED until a
    // stream is open.
    ASSERT_EQ(S_OK, decoder->Convert(src, 4, &rest, TRUE, dst.Data(), 64, &returned, &last));
    EXPECT_EQ(0, rest);
    EXPECT_EQ(8, returned);
    EXPECT_EQ(TRUE, last);
    const auto samples = Samples(Bytes(dst.Data(), dst.Data() + 8));
    EXPECT_EQ((std::vector<std::int16_t>{-32124, 0, 32124, 0}), samples);
    // Covers the refused calls too, since they were given the same buffer.
    EXPECT_TRUE(dst.GuardIntact());
    // After Init, a block that is not the last must fill the input buffer.
    LONG start, stop, skip;
    ASSERT_EQ(S_OK, decoder->Init(0, -1, &start, &stop, &skip));
    Bytes big(4096);
    EXPECT_EQ(E_INVALIDARG, decoder->Convert(src, 4, &rest, FALSE, big.data(), 4096, &returned, &last));
    // A full block of 2048 needs 4096 bytes of room, one more than is offered.
    EXPECT_EQ(E_INVALIDARG, decoder->Convert(big.data(), 2048, &rest, FALSE, big.data(), 4095, &returned, &last));
}

TEST(DecoderFormats, ANewFormatOrInitReplacesTheStream)
{
    auto decoder = NewDecoder();
    Bytes ima = Ima();
    // Ten whole blocks, enough for the later start of 0.1 seconds to fall inside the data.
    ASSERT_EQ(S_OK, decoder->SetInFormat(ima.data(), 20, 10 * 512, TRUE, nullptr));
    LONG start, stop, skip, in = 0, out = 0;
    ASSERT_EQ(S_OK, decoder->Init(0, -1, &start, &stop, &skip));
    // A second Init opens a stream of its own in place of the first.
    ASSERT_EQ(S_OK, decoder->Init(0.1, -1, &start, &stop, &skip));
    // The buffers are measured after the second Init, so the conversion below runs on the sizes of
    // the stream that replaced the first.
    ASSERT_EQ(S_OK, decoder->GetBufferSize(&in, &out, nullptr));
    EXPECT_GT(in, 0);
    Bytes src(static_cast<std::size_t>(in)), dst(static_cast<std::size_t>(out));
    LONG rest, returned, last;
    EXPECT_EQ(S_OK, decoder->Convert(src.data(), in, &rest, TRUE, dst.data(), out, &returned, &last));
    // A new format closes the stream: its buffers are gone until the next Init.
    ASSERT_EQ(S_OK, decoder->SetInFormat(ima.data(), 20, 10 * 512, TRUE, nullptr));
    EXPECT_EQ(S_OK, decoder->GetBufferSize(&in, &out, nullptr));
    EXPECT_EQ(0, in);
    EXPECT_EQ(0, out);
    EXPECT_EQ(E_UNEXPECTED, decoder->Convert(src.data(), 512, &rest, TRUE, dst.data(), 8192, &returned, &last));
}

TEST(DecoderFormats, CodecConvertNeedsAnOpenStream)
{
    auto decoder = NewDecoder();
    Bytes ima = Ima();
    ASSERT_EQ(S_OK, decoder->SetInFormat(ima.data(), 20, 5120, TRUE, nullptr));
    BYTE src[512] = {}, dst[4096];
    LONG rest, returned, last;
    // Setting the format does not open a codec. Init does that, so the conversion has nothing to
    // run on yet.
    EXPECT_EQ(E_UNEXPECTED, decoder->Convert(src, 512, &rest, TRUE, dst, 4096, &returned, &last));
    Bytes other = FormatRecord(0x1234, 2, 44100, 4, 16);
    EXPECT_EQ(E_NOTIMPL, decoder->SetInFormat(other.data(), 18, 5120, TRUE, nullptr));
    // Without the check an unknown tag is held as a format, which moves the failure from
    // SetInFormat to the calls that need a codec.
    ASSERT_EQ(S_OK, decoder->SetInFormat(other.data(), 18, 5120, FALSE, nullptr));
    EXPECT_EQ(E_UNEXPECTED, decoder->Convert(src, 512, &rest, TRUE, dst, 4096, &returned, &last));
    LONG start, stop, skip;
    // For a format set unchecked, zero to zero means the whole stream, so this failure is not the
    // E_INVALIDARG that an empty range gives.
    EXPECT_EQ(E_FAIL, decoder->Init(0, 0, &start, &stop, &skip));
}

}  // namespace
}  // namespace mevo::test

// The decoder's frame index, duration and time ranges, with formats and
// indexes built byte by byte and a stub codec where the figures need one.
#include "tests/decoder/decoder_fixture.h"

#include "platform/codec_manager.h"
#include "tests/support/temp_dir.h"

#include <cmath>
#include <functional>
#include <limits>

namespace mevo::test {
namespace {

// A codec of MPEG audio whose sizes the test chooses; when told to, convert
// calls use whole input buffers (its blocks), else nothing.
class CStubDriver final : public ICodecDriver {
public:
    DWORD inputBytes = 4000;
    // That is 32256 bytes. Half of it is three and a half frames, which
    // PreRollIsHalfTheOutputBuffer depends on.
    DWORD outputBytes = 7 * 1152 * 4;  // seven frames of 44.1 kHz stereo
    bool consumes = false;
    // Mutable because the driver is installed and handed on as a const reference while its
    // conversions count their calls.
    mutable int convertCalls = 0;

    WORD FormatTag() const override { return WAVE_FORMAT_MPEGLAYER3; }
    const char16_t* Name() const override { return u"stub"; }
    MMRESULT Accepts(const WAVEFORMATEX&, const WAVEFORMATEX&) const override { return MMSYSERR_NOERROR; }
    MMRESULT Open(const WAVEFORMATEX&, const WAVEFORMATEX&, std::unique_ptr<CCodecConversion>& c) const override
    {
        // The conversion keeps a reference to this driver and reads its fields on each call, so a
        // test can change consumes after Init. The driver has to outlive the decoder, which the
        // tests ensure by declaring it first.
        c = std::make_unique<CStub>(*this);
        return MMSYSERR_NOERROR;
    }

private:
    class CStub final : public CCodecConversion {
    public:
        explicit CStub(const CStubDriver& driver) : m_driver(driver) {}
        MMRESULT Size(DWORD, DWORD& out, DWORD flags) override
        {
            // The size asked about is ignored. A query about the destination gets the input size,
            // and another query gets the output size.
            out = flags == ACM_STREAMSIZEF_DESTINATION ? m_driver.inputBytes : m_driver.outputBytes;
            return MMSYSERR_NOERROR;
        }
        MMRESULT Convert(ACMSTREAMHEADER& h, DWORD) override
        {
            ++m_driver.convertCalls;
            // Input is used when the call carries exactly one full buffer. A shorter call reports
            // nothing used, which stands for a codec that cannot work on part of a block.
            h.cbSrcLengthUsed = m_driver.consumes && h.cbSrcLength == m_driver.inputBytes ? h.cbSrcLength : 0;
            h.cbDstLengthUsed = 0;
            return MMSYSERR_NOERROR;
        }

    private:
        const CStubDriver& m_driver;
    };
};

// Ties the installed driver to a scope, so a test that returns early from a failed ASSERT still
// removes it and later tests get their usual codec. Declared between the stub and the decoder, it
// is torn down after the decoder and before the stub.
class CStubInstalled {
public:
    explicit CStubInstalled(const ICodecDriver& driver) : m_driver(driver) { InstallCodecDriver(driver); }
    ~CStubInstalled() { RemoveCodecDriver(m_driver); }

private:
    const ICodecDriver& m_driver;
};

class DecoderRange : public ::testing::Test {
protected:
    // A source file of 100 frames of 417 bytes and its index.
    void SetUp() override
    {
        m_source = m_dir.File("source.mp3");
        // The content is zeros, since these tests load the index and compute ranges without
        // decoding real frames. What counts is the size, 41710 bytes: 10 before the first frame,
        // then 100 frames of 417. It has to be written before the index, which records its size
        // and time.
        m_dir.Write("source.mp3", Bytes(100 * 417 + 10, 0));
        for (std::uint32_t i = 0; i < 100; ++i) m_fields.offsets.push_back(10 + 417 * i);
        m_index = m_dir.File("source.mp3.mvm");
        m_dir.Write("source.mp3.mvm", IndexBytes(m_source, m_fields));
    }
    HRESULT Load(IMevoAudioDecoder* decoder, const std::string& index = "")
    {
        // An empty argument selects the index made in SetUp; the source path is the same in either
        // case.
        CBstr indexPath(index.empty() ? m_index : index), sourcePath(m_source);
        return decoder->SetIndexFile(indexPath.Get(), sourcePath.Get());
    }

    CTempDir m_dir;
    std::string m_source, m_index;
    SIndexFields m_fields;
};

TEST_F(DecoderRange, WholeMpegStream)
{
    auto decoder = NewDecoder();
    ASSERT_EQ(S_OK, Load(decoder.Get()));
    double seconds = 0;
    ASSERT_EQ(S_OK, decoder->GetDuration(&seconds));
    // The duration comes from the frames listed in the index: 115200 samples at 44100 Hz, about
    // 2.61 seconds.
    EXPECT_DOUBLE_EQ(100 * 1152 / 44100.0, seconds);
    SRange r;
    ASSERT_EQ(S_OK, decoder->Init(0, -1, &r.start, &r.stop, &r.skip));
    EXPECT_EQ(10, r.start);
    // The stop is the last offset plus the length of the last frame, 41293 + 417 = 41710, which is
    // the end of the file.
    EXPECT_EQ(10 + 99 * 417 + 417, r.stop);
    EXPECT_EQ(0, r.skip);
    // The codec's buffers hold the ten frames of pre-roll twice over.
    LONG in = 0, out = 0;
    ASSERT_EQ(S_OK, decoder->GetBufferSize(&in, &out, nullptr));
    EXPECT_GE(out, 20 * 1152 * 4);
    ASSERT_EQ(S_OK, decoder->Init(1.0, -1, &r.start, &r.stop, &r.skip));
    // Second 1.0 is sample 44100, inside frame 38. Decoding starts ten frames earlier, at frame 28
    // and byte 11686, and the samples from there to the start are skipped: (44100 - 32256) * 4 =
    // 47376 bytes.
    const LONG f0 = 44100 / 1152;
    EXPECT_EQ(static_cast<LONG>(m_fields.offsets[f0 - 10]), r.start);
    EXPECT_EQ((44100 - (f0 - 10) * 1152) * 4, r.skip);
}

TEST_F(DecoderRange, PreRollIsHalfTheOutputBuffer)
{
    CStubDriver stub;
    CStubInstalled installed(stub);
    auto decoder = NewDecoder();
    ASSERT_EQ(S_OK, Load(decoder.Get()));
    SRange r;
    ASSERT_EQ(S_OK, decoder->Init(0.5, -1, &r.start, &r.stop, &r.skip));
    // Half of seven frames leaves three whole frames of pre-roll. Half a second is sample 22050 in
    // frame 19, so decoding starts at frame 16, which is sample 18432.
    EXPECT_EQ(static_cast<LONG>(m_fields.offsets[16]), r.start);
    // (22050 - 18432) samples of 4 bytes each.
    EXPECT_EQ(14472, r.skip);
    EXPECT_EQ(10 + 99 * 417 + 417, r.stop);
}

TEST_F(DecoderRange, TenCallsThatConsumeNothingFailAndClose)
{
    CStubDriver stub;
    CStubInstalled installed(stub);
    auto decoder = NewDecoder();
    ASSERT_EQ(S_OK, Load(decoder.Get()));
    SRange r;
    ASSERT_EQ(S_OK, decoder->Init(0, -1, &r.start, &r.stop, &r.skip));
    // A full input buffer, so the stub's refusal counts as a stall and not as a short tail.
    Bytes src(4000), dst(stub.outputBytes);
    LONG rest = 0, returned = 0, last = 0;
    // Calls that produce nothing go on within one Convert, until the tenth.
    EXPECT_EQ(E_FAIL, decoder->Convert(src.data(), 4000, &rest, FALSE, dst.data(), static_cast<LONG>(dst.size()),
                                       &returned, &last));
    EXPECT_EQ(10, stub.convertCalls);
    double seconds;
    // The failure drops the format as well as the stream: the duration, which needs no stream, is
    // no longer available either.
    EXPECT_EQ(E_UNEXPECTED, decoder->GetDuration(&seconds));
}

TEST_F(DecoderRange, ShortTailOfABlockThatIsNotTheLastIsHandedBack)
{
    CStubDriver stub;
    CStubInstalled installed(stub);
    auto decoder = NewDecoder();
    ASSERT_EQ(S_OK, Load(decoder.Get()));
    SRange r;
    ASSERT_EQ(S_OK, decoder->Init(0, -1, &r.start, &r.stop, &r.skip));
    // Room for three output buffers, so a lack of space cannot be what ends the call.
    Bytes src(6000), dst(stub.outputBytes * 3);
    LONG rest = 0, returned = 0, last = 0;
    // The first codec call uses its 4000 bytes; the 2000 left cannot make a
    // call of their own and go back to the caller, with no stall counted.
    stub.consumes = true;
    ASSERT_EQ(S_OK, decoder->Convert(src.data(), 6000, &rest, FALSE, dst.data(), static_cast<LONG>(dst.size()),
                                     &returned, &last));
    EXPECT_EQ(2000, rest);
    EXPECT_EQ(FALSE, last);
    // The short tail is still tried once. The stub uses none of it, and the decoder returns it
    // instead of repeating the call up to the limit of ten.
    EXPECT_EQ(2, stub.convertCalls);
}

TEST_F(DecoderRange, IndexCases)
{
    struct SCase {
        const char* name;
        // Edits the bytes of a good index in place, at the positions IndexBytes gives its fields.
        std::function<void(Bytes&)> damage;
        HRESULT result;
    };
    // The decreasing case clears the low two bytes of the sixth offset, turning 2095 into 0, below
    // the 1678 before it. The cut removes the last offset and half of the one before, so fewer
    // offsets remain than the count promises. Extra bytes after the offsets do no harm.
    const SCase cases[] = {
        {"Good", [](Bytes&) {}, S_OK},
        {"Version257", [](Bytes& b) { b[4] = 1; b[5] = 1; }, HRESULT_FROM_WIN32(ERROR_INVALID_DATA)},
        {"CutInTheOffsets", [](Bytes& b) { b.resize(b.size() - 6); }, E_FAIL},
        {"TrailingBytes", [](Bytes& b) { b.push_back(7); }, S_OK},
        {"OffsetsDecrease", [](Bytes& b) { b[51 + 4 * 5] = 0; b[51 + 4 * 5 + 1] = 0; },
         HRESULT_FROM_WIN32(ERROR_INVALID_DATA)},
        {"OtherSize", [](Bytes& b) { ++b[8]; }, E_FAIL},
        {"OtherTime", [](Bytes& b) { ++b[16]; }, E_FAIL},
        {"NoChannels", [](Bytes& b) { b[30] = 0; }, E_FAIL},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes index = IndexBytes(m_source, m_fields);
        c.damage(index);
        m_dir.Write("damaged.mvm", index);
        auto decoder = NewDecoder();
        Bytes mulaw = FormatRecord(0x07, 1, 8000, 1, 8);
        // A format is held before the load so that its loss shows: an index that is read and then
        // refused leaves the decoder with no format at all.
        ASSERT_EQ(S_OK, decoder->SetInFormat(mulaw.data(), 18, 8000, TRUE, nullptr));
        EXPECT_EQ(c.result, Load(decoder.Get(), m_dir.File("damaged.mvm")));
        BYTE out[18];
        EXPECT_EQ(c.result == S_OK ? S_OK : E_UNEXPECTED, decoder->GetOutFormat(out, 18));
    }
    // Equal offsets are allowed.
    m_fields.offsets = {100, 100, 517};
    m_dir.Write("equal.mvm", IndexBytes(m_source, m_fields));
    auto decoder = NewDecoder();
    EXPECT_EQ(S_OK, Load(decoder.Get(), m_dir.File("equal.mvm")));
    // Missing files leave the held format.
    Bytes mulaw = FormatRecord(0x07, 1, 8000, 1, 8);
    ASSERT_EQ(S_OK, decoder->SetInFormat(mulaw.data(), 18, 8000, TRUE, nullptr));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), Load(decoder.Get(), m_dir.File("none.mvm")));
    // A directory exists but cannot be opened as a file, which gives a different error from a
    // missing path.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_OPEN_FAILED), Load(decoder.Get(), m_dir.Path().string()));
    double seconds = 0;
    EXPECT_EQ(S_OK, decoder->GetDuration(&seconds));
    // The mu-law format is still there, 8000 bytes at 8000 a second. A path that cannot be opened
    // is noticed before the held format is given up.
    EXPECT_DOUBLE_EQ(1.0, seconds);
}

TEST_F(DecoderRange, TouchedSourceMakesTheIndexStale)
{
    // The file keeps its bytes and size and gets another time, so the time alone makes the old
    // index fail. An index built afterwards reads the new time and loads.
    ASSERT_TRUE(RunTool("touch -d '2001-02-03 04:05:06' '" + m_source + "'"));
    auto decoder = NewDecoder();
    EXPECT_EQ(E_FAIL, Load(decoder.Get()));
    m_dir.Write("fresh.mvm", IndexBytes(m_source, m_fields));
    EXPECT_EQ(S_OK, Load(decoder.Get(), m_dir.File("fresh.mvm")));
}

struct SRangeCase {
    const char* name;
    Bytes record;
    LONG totalBytes;
    // Passed on as the check flag of SetInFormat. It also changes how Init reads a range: zero to
    // zero is refused with it and means the whole stream without it.
    LONG check;
    double start, stop;
    HRESULT result;
    SRange expect;
};

TEST(DecoderTimeRange, ByteFormats)
{
    const Bytes mulaw = FormatRecord(0x07, 1, 8000, 1, 8);
    const Bytes ima = FormatRecord(0x11, 1, 11025, 512, 4, Words({1017}));
    // Comparisons with NaN are false, so a test such as start >= stop would let it through; both
    // ends need a check that catches it.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // For the IMA row, 0.1 seconds is sample 1102, in the second block, which begins at sample
    // 1017 and byte 512. The skip is (1102 - 1017) * 2 = 170 bytes. Sample 2205 at 0.2 seconds
    // lies in the third block, so the range stops after it, at 1536.
    const SRangeCase cases[] = {
        {"MuLawOneToTwo", mulaw, 24000, TRUE, 1, 2, S_OK, {8000, 16000, 0}},
        {"MuLawToTheEnd", mulaw, 24000, TRUE, 1, -1, S_OK, {8000, 24000, 0}},
        {"MuLawStopPastTheEnd", mulaw, 24000, TRUE, 1, 5, S_OK, {8000, 24000, 0}},
        {"MuLawStartAtTheEnd", mulaw, 24000, TRUE, 3, -1, E_INVALIDARG, {}},
        {"MuLawStartAfterStop", mulaw, 24000, TRUE, 2, 1, E_INVALIDARG, {}},
        {"MuLawBothZero", mulaw, 24000, TRUE, 0, 0, E_INVALIDARG, {}},
        {"MuLawNaNStart", mulaw, 24000, TRUE, nan, -1, E_INVALIDARG, {}},
        {"MuLawNaNStop", mulaw, 24000, TRUE, 0, nan, E_INVALIDARG, {}},
        {"UncheckedWhole", mulaw, 24000, FALSE, 0, 0, S_OK, {0, 24000, 0}},
        {"UncheckedStart", mulaw, 24000, FALSE, 1, 0, E_INVALIDARG, {}},
        {"ImaTenthToFifth", ima, 10 * 512, TRUE, 0.1, 0.2, S_OK, {512, 1536, 170}},
        // A partial last block ends the range where the data ends.
        {"ImaPartialLastBlock", ima, 2 * 512 + 100, TRUE, 0.1, -1, S_OK, {512, 1124, 170}},
        {"UncheckedIma", ima, 10 * 512, FALSE, 0, -1, S_OK, {0, 5120, 0}},
    };
    for (const SRangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoder = NewDecoder();
        Bytes record = c.record;
        ASSERT_EQ(S_OK, decoder->SetInFormat(record.data(), static_cast<LONG>(record.size()), c.totalBytes, c.check,
                                             nullptr));
        SRange r{-1, -1, -1};
        EXPECT_EQ(c.result, decoder->Init(c.start, c.stop, &r.start, &r.stop, &r.skip));
        // A refused range must leave the three outputs at the -1 they started with.
        const SRange expect = c.result == S_OK ? c.expect : SRange{-1, -1, -1};
        EXPECT_EQ(expect.start, r.start);
        EXPECT_EQ(expect.stop, r.stop);
        EXPECT_EQ(expect.skip, r.skip);
    }
}

TEST(DecoderTimeRange, DurationCountsIn64Bits)
{
    struct SCase {
        const char* name;
        Bytes record;
        LONG totalBytes;
        double seconds;
    };
    // The byte count is a LONG read as unsigned, so -1 is 4294967295 bytes and -2048 is 2097151
    // blocks of 2048. In the IMA row the last 100 bytes hold a 4-byte header with one sample and
    // 96 bytes with 192 more. In the stereo row 14 of the 20 bytes are header, giving 2 samples,
    // and the other 6 give 6 per channel.
    const SCase cases[] = {
        // 4 GiB - 1 of mono mu-law: past 2^31 samples.
        {"MuLawLong", FormatRecord(0x07, 1, 44100, 1, 8), -1, 4294967295.0 / 44100},
        // Whole blocks and the samples of a partial last one, not 4 bits a sample.
        {"ImaPartialBlock", FormatRecord(0x11, 1, 11025, 512, 4, Words({1017})), 2 * 512 + 100,
         (2 * 1017 + 1 + 96 / 4 * 8) / 11025.0},
        {"MsStereoPartialBlock", FormatRecord(0x02, 2, 22050, 512, 4, Words({500})), 3 * 512 + 20,
         (3 * 500 + 2 + 6 * 2 / 2) / 22050.0},
        {"MsLong", FormatRecord(0x02, 2, 44100, 2048, 4, Words({2036})), -2048,
         (4294967296.0 / 2048 - 1) * 2036 / 44100},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoder = NewDecoder();
        Bytes record = c.record;
        ASSERT_EQ(S_OK, decoder->SetInFormat(record.data(), static_cast<LONG>(record.size()), c.totalBytes, TRUE,
                                             nullptr));
        double seconds = 0;
        ASSERT_EQ(S_OK, decoder->GetDuration(&seconds));
        EXPECT_DOUBLE_EQ(c.seconds, seconds);
    }
    auto decoder = NewDecoder();
    // Without the word for samples per block SetInFormat still succeeds, but times cannot be
    // turned into blocks, so the duration and Init both refuse.
    Bytes noWord = FormatRecord(0x11, 1, 11025, 512, 4);
    ASSERT_EQ(S_OK, decoder->SetInFormat(noWord.data(), 18, 5120, TRUE, nullptr));
    double seconds = 0;
    EXPECT_EQ(E_UNEXPECTED, decoder->GetDuration(&seconds));
    LONG start, stop, skip;
    EXPECT_EQ(E_UNEXPECTED, decoder->Init(0, -1, &start, &stop, &skip));
}

}  // namespace
}  // namespace mevo::test

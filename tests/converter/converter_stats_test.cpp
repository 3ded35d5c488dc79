/*
 * Tests the signal figures a converter gathers: extremes, average magnitude, RMS and DC per
 * channel. A test creates a converter, sets formats, feeds raw bytes to Analyze and reads the
 * figures back through the getters, whose scale follows the output format, not the input.
 * AnalyzeFinish is needed only when the bytes stop inside a frame; Reset drops the figures but
 * keeps the formats. The last test stores figures through IMevoChannelStats instead of analyzing
 * and expects the same getters to return them.
 */
#include "tests/support/converter_fixture.h"

#include <cmath>
#include <random>

using namespace mevo::test;

namespace {

// One output format to report in; the input stays the same, so differing expectations come from
// the output alone. The name becomes the suffix of the test name, so it may hold only letters,
// digits and underscores.
struct StatsOutput {
    const char* name;
    WAVEFORMATEX format;
};

// GoogleTest finds this overload through the argument's type and prints the name; without it a
// failure would show the structure as raw bytes.
void PrintTo(const StatsOutput& c, std::ostream* os) { *os << c.name; }

class AnalyzeFiguresTest : public testing::TestWithParam<StatsOutput> {};

// 16-bit mono frames 1000, -2000, 3000, -4000.
TEST_P(AnalyzeFiguresTest, ReportsTheFiguresOnTheOutputScale)
{
    auto converter = MakeConverter();
    const WAVEFORMATEX out = GetParam().format;
    ASSERT_EQ(SetFormats(converter.Get(), Pcm16(1), out), S_OK);
    std::vector<std::int16_t> frames = {1000, -2000, 3000, -4000};
    ASSERT_EQ(converter->Analyze(8, Bytes(frames)), S_OK);
    ASSERT_EQ(converter->AnalyzeFinish(), S_OK);

    // 16-bit output keeps figures in sample units, the others divide by 32768: the minimum of
    // -4000 becomes -4000 / 32768 = -0.1220703125.
    const bool is16 = out.wFormatTag == WAVE_FORMAT_PCM && out.wBitsPerSample == 16;
    const bool is24 = out.wBitsPerSample == 24;
    const double scale = is16 ? 1.0 : 1.0 / 32768.0;
    constexpr double kUnset = 12345.0;
    double v[11];
    // Filled with a value no figure can take, so that an output the getter leaves alone can be
    // told from one it sets to zero.
    std::fill(std::begin(v), std::end(v), kUnset);
    ASSERT_EQ(converter->GetAudioStats(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10]),
              S_OK);
    if (is24) {
        // For 24-bit output the getter returns S_OK yet writes nothing, so callers cannot take
        // success as proof that the variables were filled.
        for (double x : v) EXPECT_EQ(x, kUnset);
    } else {
        EXPECT_EQ(v[0], is16 ? 32768.0 : 1.0);
        EXPECT_EQ(v[1], -4000 * scale);
        EXPECT_EQ(v[2], 3000 * scale);
        // The mean of the magnitudes: (1000 + 2000 + 3000 + 4000) / 4 = 2500. Signs are dropped
        // first, or the samples would partly cancel.
        EXPECT_DOUBLE_EQ(v[3], 2500 * scale);
        // The squares sum to 30,000,000; over four frames that is 7,500,000, whose root is about
        // 2738.6.
        EXPECT_NEAR(v[4], std::sqrt(7500000.0) * scale, 1e-9);
        // -2000 equals the sum of the four samples; their mean would be -500.
        EXPECT_EQ(v[5], -2000 * scale);
        // Entries 6 to 10 belong to the right channel, which mono input leaves at zero.
        for (int i = 6; i < 11; ++i) EXPECT_EQ(v[i], 0.0) << i;
        if (!is16) {
            EXPECT_EQ(v[1], -0.1220703125);
            EXPECT_EQ(v[5], -0.06103515625);
        }
    }

    double dc[2] = {kUnset, kUnset};
    ASSERT_EQ(converter->GetDCNormStats(&dc[0], &dc[1]), S_OK);
    // This getter gives DC as a fraction of full scale even for 16-bit output, -2000 / 32768,
    // unlike v[5] above. For 24-bit output it too succeeds without writing.
    EXPECT_EQ(dc[0], is24 ? kUnset : -0.06103515625);

    // 24-bit output reports its levels on the float scale.
    double norm = 0, maxAbsL = 0, avgL = 0;
    ASSERT_EQ(converter->GetLevelStats(&norm, &maxAbsL, &avgL, nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(norm, is16 ? 32768.0 : 1.0);
    EXPECT_EQ(maxAbsL, 4000 * scale);
    EXPECT_DOUBLE_EQ(avgL, 2500 * scale);

    double dB[6];
    ASSERT_EQ(converter->GetLevelStats_dB(&dB[0], &dB[1], &dB[2], &dB[3], &dB[4], &dB[5]), S_OK);
    // Decibels are relative to full scale, so the expected values use 32768 for every output
    // format and need no scale factor.
    EXPECT_NEAR(dB[0], 20 * std::log10(4000 / 32768.0), 1e-12);
    EXPECT_NEAR(dB[0], -18.27, 0.005);
    EXPECT_NEAR(dB[2], 20 * std::log10(std::sqrt(7500000.0) / 32768.0), 1e-9);
    // The right channel has no signal in mono, so it reads as the floor of -999 instead of the
    // logarithm of zero.
    EXPECT_EQ(dB[3], -999.0);
}

INSTANTIATE_TEST_SUITE_P(Outputs, AnalyzeFiguresTest,
                         testing::Values(StatsOutput{"Pcm16", Pcm16(1)}, StatsOutput{"Float", Float32(1)},
                                         StatsOutput{"Pcm24", Pcm24(1)}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(AnalyzeTest, SilenceReadsAsZeroAndTheDecibelFloor)
{
    auto converter = MakeConverter();
    ASSERT_EQ(SetFormats(converter.Get(), Pcm16(2), Pcm16(2)), S_OK);
    std::vector<std::int16_t> silence(2000, 0);
    ASSERT_EQ(converter->Analyze(4000, Bytes(silence)), S_OK);
    // Starting at -1 makes a getter that returns S_OK without writing fail the zero checks.
    double norm = -1, maxAbsL = -1, avgL = -1, rmsL = -1, maxAbsR = -1, avgR = -1, rmsR = -1;
    ASSERT_EQ(converter->GetLevelStats(&norm, &maxAbsL, &avgL, &rmsL, &maxAbsR, &avgR, &rmsR), S_OK);
    for (double x : {maxAbsL, avgL, rmsL, maxAbsR, avgR, rmsR}) EXPECT_EQ(x, 0.0);
    double dB[6];
    ASSERT_EQ(converter->GetLevelStats_dB(&dB[0], &dB[1], &dB[2], &dB[3], &dB[4], &dB[5]), S_OK);
    for (double x : dB) EXPECT_EQ(x, -999.0);
}

TEST(AnalyzeTest, RefusalsAndPendingResults)
{
    auto converter = MakeConverter();
    std::vector<std::int16_t> frames = {1, 2};
    double x = 0;
    // Without formats both analyzing and reading are refused with E_ACCESSDENIED; once formats are
    // set, missing results give E_PENDING instead.
    EXPECT_EQ(converter->Analyze(4, Bytes(frames)), E_ACCESSDENIED);
    EXPECT_EQ(converter->GetAudioStats(&x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr),
              E_ACCESSDENIED);
    EXPECT_EQ(converter->GetLevelStats_dB(&x, nullptr, nullptr, nullptr, nullptr, nullptr), E_ACCESSDENIED);
    ASSERT_EQ(SetFormats(converter.Get(), Pcm16(2), Pcm16(2)), S_OK);
    EXPECT_EQ(converter->Analyze(0, Bytes(frames)), E_INVALIDARG);
    EXPECT_EQ(converter->Analyze(4, nullptr), E_POINTER);
    EXPECT_EQ(converter->GetDCNormStats(&x, &x), E_PENDING);
    EXPECT_EQ(converter->GetLevelStats(&x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), E_PENDING);
    // Three bytes are not yet a frame; AnalyzeFinish completes it.
    ASSERT_EQ(converter->Analyze(3, Bytes(frames)), S_OK);
    EXPECT_EQ(converter->GetDCNormStats(&x, &x), E_PENDING);
    ASSERT_EQ(converter->AnalyzeFinish(), S_OK);
    double norm = 0, minL = 0, dcL = 0, dcR = 0;
    ASSERT_EQ(converter->GetAudioStats(&norm, &minL, nullptr, nullptr, nullptr, &dcL, nullptr, nullptr, nullptr,
                                       nullptr, &dcR),
              S_OK);
    // Bytes 01 00 02 completed with 01: samples 1 and 0x0102.
    EXPECT_EQ(dcL, 1.0);
    // The buffer's real fourth byte is 00, so reading past the three bytes given would yield 2
    // here, not 0x0102 = 258.
    EXPECT_EQ(dcR, 0x0102);
    // One byte, 01, is repeated to fill the frame: samples 0x0101, whatever
    // the earlier frame left behind.
    ASSERT_EQ(converter->Reset(), S_OK);
    ASSERT_EQ(converter->Analyze(1, Bytes(frames)), S_OK);
    ASSERT_EQ(converter->AnalyzeFinish(), S_OK);
    ASSERT_EQ(converter->GetAudioStats(&norm, &minL, nullptr, nullptr, nullptr, &dcL, nullptr, nullptr, nullptr,
                                       nullptr, &dcR),
              S_OK);
    EXPECT_EQ(dcL, 0x0101);
    EXPECT_EQ(dcR, 0x0101);
    ASSERT_EQ(converter->Reset(), S_OK);
    // E_PENDING rather than E_ACCESSDENIED shows that Reset discarded the results but kept the
    // formats.
    EXPECT_EQ(converter->GetAudioStats(&x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr),
              E_PENDING);
}

// 16-bit stereo and float stereo, fed whole and in blocks of odd byte counts.
TEST(AnalyzeTest, FiguresDoNotDependOnTheBlocking)
{
    std::mt19937 rng(3);
    for (const WAVEFORMATEX in : {Pcm16(2), Float32(2)}) {
        std::vector<BYTE> bytes(static_cast<size_t>(in.nBlockAlign) * 20000);
        if (in.wFormatTag == WAVE_FORMAT_PCM) {
            for (auto& b : bytes) b = static_cast<BYTE>(rng());
        } else {
            // Random bytes read as floats would include NaNs, which never compare equal and would
            // fail the comparison below; hence real noise values.
            std::normal_distribution<float> noise(0.0f, 0.2f);
            for (size_t i = 0; i < bytes.size(); i += 4) {
                const float f = noise(rng);
                std::memcpy(&bytes[i], &f, 4);
            }
        }
        auto whole = MakeConverter();
        auto pieces = MakeConverter();
        ASSERT_EQ(SetFormats(whole.Get(), in, Float32(2)), S_OK);
        ASSERT_EQ(SetFormats(pieces.Get(), in, Float32(2)), S_OK);
        ASSERT_EQ(whole->Analyze(static_cast<LONG>(bytes.size()), bytes.data()), S_OK);
        for (size_t done = 0; done < bytes.size();) {
            // Sizes are odd, from 1 to 99 bytes, or whatever remains, so blocks split both samples
            // and frames and the converter must carry the rest over. The total is a whole number
            // of frames, so no AnalyzeFinish is needed.
            const size_t n = std::min<size_t>(bytes.size() - done, 1 + 2 * (rng() % 50));
            ASSERT_EQ(pieces->Analyze(static_cast<LONG>(n), bytes.data() + done), S_OK);
            done += n;
        }
        double a[11], b[11];
        ASSERT_EQ(whole->GetAudioStats(&a[0], &a[1], &a[2], &a[3], &a[4], &a[5], &a[6], &a[7], &a[8], &a[9], &a[10]),
                  S_OK);
        ASSERT_EQ(pieces->GetAudioStats(&b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &b[8], &b[9], &b[10]),
                  S_OK);
        // Exact equality, not a tolerance: rounding that varied with the block boundaries would
        // show up here.
        for (int i = 0; i < 11; ++i) EXPECT_EQ(a[i], b[i]) << i;
    }
}

TEST(ChannelStatsTest, RestoredFiguresComeBackFromTheGetters)
{
    auto converter = MakeConverter();
    ComPtr<mevo::IMevoChannelStats> channelStats;
    ASSERT_EQ(converter->QueryInterface(IID_PPV_ARGS(&channelStats)), S_OK);
    EXPECT_EQ(channelStats->SetChannelStats(0, -0.5, 0.25, 0.1, 0.2, 0.0), S_OK);  // no format: nothing stored

    ASSERT_EQ(SetFormats(converter.Get(), Pcm16(2), Float32(2)), S_OK);
    ASSERT_EQ(converter->Reset(), S_OK);
    ASSERT_EQ(channelStats->SetChannelStats(0, -0.5, 0.25, 0.1, 0.2, 0.0), S_OK);
    ASSERT_EQ(channelStats->SetChannelStats(1, -0.125, 0.5, 0.05, 0.3, 0.01), S_OK);
    double v[11];
    ASSERT_EQ(converter->GetAudioStats(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10]),
              S_OK);
    // Full scale first, then minimum, maximum, average magnitude, RMS and DC for the left channel
    // and again for the right. Stored figures count as results, so the getter succeeds without
    // Analyze.
    const double expected[11] = {1.0, -0.5, 0.25, 0.1, 0.2, 0.0, -0.125, 0.5, 0.05, 0.3, 0.01};
    for (int i = 0; i < 11; ++i) EXPECT_NEAR(v[i], expected[i], i == 10 ? 1e-9 : 1e-15) << i;

    ASSERT_EQ(SetFormats(converter.Get(), Pcm16(1), Pcm16(1)), S_OK);
    ASSERT_EQ(channelStats->SetChannelStats(0, -4000, 3000, 2500, 2738.5, -2000), S_OK);
    // Channel 2 does not exist: the call succeeds but must store nothing. Were it taken for
    // channel 0, v[1] below would be -1 instead of -4000.
    ASSERT_EQ(channelStats->SetChannelStats(2, -1, 1, 1, 1, 1), S_OK);
    ASSERT_EQ(converter->GetAudioStats(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10]),
              S_OK);
    EXPECT_EQ(v[1], -4000.0);
    EXPECT_EQ(v[3], 2500.0);
    EXPECT_NEAR(v[4], 2738.5, 1e-9);
    EXPECT_EQ(v[5], -2000.0);
    EXPECT_EQ(v[6], 0.0);

    // Only this module's converters answer the interface, through its identifier.
    ComPtr<IUnknown> identity;
    ASSERT_EQ(channelStats->QueryInterface(IID_PPV_ARGS(&identity)), S_OK);
    ComPtr<IUnknown> fromConverter;
    ASSERT_EQ(converter->QueryInterface(IID_PPV_ARGS(&fromConverter)), S_OK);
    // COM requires one IUnknown pointer per object whichever interface is asked, so equal pointers
    // prove that both interfaces belong to the same converter.
    EXPECT_EQ(identity.Get(), fromConverter.Get());
}

}  // namespace

/*
 * Checks how a WAVEFORMATEX is filled from a tag, rate, channel count and sample width. Each case
 * lists the inputs first and then the channel count, block align and byte rate that must come out,
 * so folding and rounding show up as plain numbers in the table.
 */
#include "common/fill_wave_format.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct WaveFormatCase {
    WORD tag;
    DWORD rate;
    WORD channels, bits;
    WORD expectChannels, expectBlockAlign;
    DWORD expectBytesPerSec;
};

class FillWaveFormatTest : public testing::TestWithParam<WaveFormatCase> {};

TEST_P(FillWaveFormatTest, FillsEveryField)
{
    const WaveFormatCase& c = GetParam();
    WAVEFORMATEX format;
    // Without this fill, a field left unset, such as cbSize, could hold 0 by chance and pass.
    std::memset(&format, 0xCC, sizeof format);  // stale bytes must not survive
    mevo::FillWaveFormat(format, c.tag, c.rate, c.channels, c.bits);
    EXPECT_EQ(format.wFormatTag, c.tag);
    EXPECT_EQ(format.nSamplesPerSec, c.rate);
    EXPECT_EQ(format.nChannels, c.expectChannels);
    EXPECT_EQ(format.wBitsPerSample, c.bits);
    EXPECT_EQ(format.nBlockAlign, c.expectBlockAlign);
    EXPECT_EQ(format.nAvgBytesPerSec, c.expectBytesPerSec);
    EXPECT_EQ(format.cbSize, 0);
}

// Block align is channels times bits divided by 8, and the byte rate is that times the sample
// rate. Six 16-bit channels fold to 2, giving 4 and 48000 * 4 = 192000; one 4-bit channel gives 4
// / 8 = 0, which makes the byte rate 0 as well.
INSTANTIATE_TEST_SUITE_P(Formats, FillWaveFormatTest,
                         testing::Values(WaveFormatCase{WAVE_FORMAT_PCM, 44100, 2, 16, 2, 4, 176400},
                                         WaveFormatCase{WAVE_FORMAT_PCM, 8000, 1, 8, 1, 1, 8000},
                                         // more than two channels are folded to two
                                         WaveFormatCase{WAVE_FORMAT_PCM, 48000, 6, 16, 2, 4, 192000},
                                         WaveFormatCase{WAVE_FORMAT_IEEE_FLOAT, 96000, 2, 32, 2, 8, 768000},
                                         // bits below a byte: the block size rounds down
                                         WaveFormatCase{WAVE_FORMAT_IMA_ADPCM, 22050, 1, 4, 1, 0, 0},
                                         WaveFormatCase{WAVE_FORMAT_PCM, 44100, 1, 24, 1, 3, 132300}));

}  // namespace

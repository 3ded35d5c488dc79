// The tables of the MPEG audio frame header (ISO/IEC 11172-3 and 13818-3),
// shared by the reader's header and the indexer's frame scan.
#pragma once

#include <cstdint>

namespace mevo::mpa {

// kbit/s by [LSF][layer][bitrate index]; index 0 is the free format,
// index 15 is forbidden.
inline constexpr std::uint32_t kBitrates[2][3][15] = {
    {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG 1 Layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG 1 Layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG 1 Layer III
    },
    {
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},  // MPEG 2/2.5 Layer I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},       // MPEG 2/2.5 Layer II
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},       // MPEG 2/2.5 Layer III
    },
};

// Hz by [version field][sample-rate index]; version 1 is reserved.
inline constexpr std::uint32_t kSampleRates[4][3] = {
    {11025, 12000, 8000},   // MPEG 2.5
    {0, 0, 0},              // reserved
    {22050, 24000, 16000},  // MPEG 2
    {44100, 48000, 32000},  // MPEG 1
};

// by [LSF][layer]
inline constexpr std::uint32_t kSamplesPerFrame[2][3] = {{384, 1152, 1152}, {384, 1152, 576}};
// Frame length = (coefficient x bitrate / sample rate + padding) x slot size.
inline constexpr std::uint32_t kCoefficients[2][3] = {{12, 144, 144}, {12, 144, 72}};
inline constexpr std::uint32_t kSlotSizes[3] = {4, 1, 1};

}  // namespace mevo::mpa

// Readers of one input sample, one per input format. Each gives the sample
// as a float on the 16-bit scale and as a 16-bit integer; multi-byte samples
// are little-endian. The block routines use them as template arguments so
// the read is inlined; the converter keeps plain routine references to the
// cursor forms.
#pragma once

#include <mevoaudec/wave_format.h>

#include "converter/pcm/sample_limit.h"
#include "converter/pcm/sample_tables.h"

#include <cstdint>
#include <cstring>

namespace mevo {

// The input formats, by sample width first and tag second.
enum class ESampleFormat { Pcm8, ALaw, MuLaw, Pcm16, Pcm24, Pcm32, Float32 };
inline constexpr int kSampleFormatCount = 7;

// Only for formats the converter accepted as input.
inline ESampleFormat SampleFormatOf(const WAVEFORMATEX& format)
{
    switch (format.wBitsPerSample) {
    case 8:
        return format.wFormatTag == WAVE_FORMAT_ALAW    ? ESampleFormat::ALaw
               : format.wFormatTag == WAVE_FORMAT_MULAW ? ESampleFormat::MuLaw
                                                        : ESampleFormat::Pcm8;
    case 16:
        return ESampleFormat::Pcm16;
    case 20:
    case 24:
        return ESampleFormat::Pcm24;
    default:
        return format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT ? ESampleFormat::Float32 : ESampleFormat::Pcm32;
    }
}

struct SReadPcm8 {
    static constexpr int kBytes = 1;
    static constexpr bool kSmallIntegers = true;  // every value an integer of at most 16 bits
    static constexpr bool kIntIsLimitedFloat = false;
    static float Float(const BYTE* p) { return kPcm8FloatTable[*p]; }
    static std::int16_t Int(const BYTE* p) { return kPcm8IntTable[*p]; }
};

// A-law and mu-law: each code expands through its table to a 16-bit value.
template <const SampleTable16& kTable>
struct SReadCompanded {
    static constexpr int kBytes = 1;
    static constexpr bool kSmallIntegers = true;  // every value an integer of at most 16 bits
    static constexpr bool kIntIsLimitedFloat = false;
    static float Float(const BYTE* p) { return kTable[*p]; }
    static std::int16_t Int(const BYTE* p) { return kTable[*p]; }
};

using SReadALaw = SReadCompanded<kALawTable>;
using SReadMuLaw = SReadCompanded<kMuLawTable>;

struct SReadPcm16 {
    static constexpr int kBytes = 2;
    static constexpr bool kSmallIntegers = true;  // every value an integer of at most 16 bits
    static constexpr bool kIntIsLimitedFloat = false;
    static std::int16_t Int(const BYTE* p)
    {
        std::int16_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static float Float(const BYTE* p) { return Int(p); }
};

// 20- and 24-bit samples fill the top three bytes of a 32-bit value; the
// quotient by 65536 is exact in a float (24 significant bits).
struct SReadPcm24 {
    static constexpr int kBytes = 3;
    static constexpr bool kSmallIntegers = false;
    static constexpr bool kIntIsLimitedFloat = false;
    // The three bytes as bytes 1 to 3 of a 32-bit value.
    static std::uint32_t Bits(const BYTE* p)
    {
        return static_cast<std::uint32_t>(p[0]) << 8 | static_cast<std::uint32_t>(p[1]) << 16 |
               static_cast<std::uint32_t>(p[2]) << 24;
    }
    static float Float(const BYTE* p)
    {
        return static_cast<float>(static_cast<std::int32_t>(Bits(p))) * (1.0f / 65536.0f);
    }
    // The quotient by 256, truncated toward zero: a negative value is
    // biased by 255 before the arithmetic shift. No branch on the data.
    static std::int16_t Int(const BYTE* p)
    {
        const auto v = static_cast<std::int32_t>(Bits(p)) >> 8;
        return static_cast<std::int16_t>((v + ((v >> 31) & 0xFF)) >> 8);
    }
};

// Rounding the integer to a float and then scaling by a power of two gives
// the quotient by 65536 rounded once.
struct SReadPcm32 {
    static constexpr int kBytes = 4;
    static constexpr bool kSmallIntegers = false;
    static constexpr bool kIntIsLimitedFloat = true;  // Int is Limit16(Float)
    static float Float(const BYTE* p)
    {
        std::int32_t v;
        std::memcpy(&v, p, sizeof v);
        return static_cast<float>(v) * (1.0f / 65536.0f);
    }
    static std::int16_t Int(const BYTE* p) { return Limit16(Float(p)); }
};

struct SReadFloat32 {
    static constexpr int kBytes = 4;
    static constexpr bool kSmallIntegers = false;
    static constexpr bool kIntIsLimitedFloat = true;  // Int is Limit16(Float)
    static float Float(const BYTE* p)
    {
        float v;
        std::memcpy(&v, p, sizeof v);
        return v * kFullScale16;
    }
    static std::int16_t Int(const BYTE* p) { return Limit16(Float(p)); }
};

}  // namespace mevo

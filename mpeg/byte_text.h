// Text held in the bytes of headers and tags: magic markers, numbers written
// as ASCII digits, single-byte strings.
#pragma once

#include <mevoaudec/types.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mevo {

// True when bytes begin with magic.
inline bool HasMagic(std::span<const BYTE> bytes, std::string_view magic)
{
    return bytes.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), bytes.begin(),
                      [](char m, BYTE b) { return static_cast<BYTE>(m) == b; });
}

// Each byte as one character (ISO 8859-1).
inline std::u16string Latin1Text(std::span<const BYTE> bytes) { return std::u16string(bytes.begin(), bytes.end()); }

// A whole number written in ASCII digits filling bytes; null for anything else.
inline std::optional<std::uint32_t> DecimalDigits(std::span<const BYTE> bytes)
{
    if (bytes.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const BYTE b : bytes) {
        if (b < '0' || b > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(b - '0');
    }
    return value;
}

// A decimal number such as "3.99" at the start of bytes: digits with at most
// one full stop; what follows the number is ignored. 0 when none is there.
inline float DecimalNumber(std::span<const BYTE> bytes)
{
    double digits = 0.0;   // every digit read, as one whole number
    double divisor = 1.0;  // 10 to the number of digits after the full stop
    bool fraction = false;
    for (const BYTE b : bytes) {
        if (b == '.' && !fraction) {
            fraction = true;
        } else if (b >= '0' && b <= '9') {
            digits = digits * 10.0 + (b - '0');
            if (fraction) divisor *= 10.0;
        } else {
            break;
        }
    }
    return static_cast<float>(digits / divisor);
}

}  // namespace mevo

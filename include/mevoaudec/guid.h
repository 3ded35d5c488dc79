// GUIDs, parsed at compile time from their registry text so identifiers read
// as they are registered ("{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}").
#pragma once

#include <mevoaudec/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];

    friend constexpr bool operator==(const GUID& a, const GUID& b)
    {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i]) return false;
        return true;
    }
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using REFGUID = const GUID&;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

namespace mevo::detail {
constexpr std::uint32_t HexDigit(char c)
{
    if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint32_t>(c - 'A' + 10);
    throw "not a hexadecimal digit in a GUID";  // fails constant evaluation
}
constexpr std::uint32_t HexField(const char* s, std::size_t digits)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < digits; ++i) v = (v << 4) | HexDigit(s[i]);
    return v;
}
}  // namespace mevo::detail

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", without braces.
consteval GUID MakeGuid(const char (&s)[37])
{
    using mevo::detail::HexField;
    if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') throw "malformed GUID";
    GUID g{HexField(s, 8), static_cast<std::uint16_t>(HexField(s + 9, 4)),
           static_cast<std::uint16_t>(HexField(s + 14, 4)), {}};
    g.Data4[0] = static_cast<std::uint8_t>(HexField(s + 19, 2));
    g.Data4[1] = static_cast<std::uint8_t>(HexField(s + 21, 2));
    for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<std::uint8_t>(HexField(s + 24 + 2 * i, 2));
    return g;
}

inline constexpr GUID GUID_NULL{};

namespace mevo {
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case, as the registry holds it.
std::string GuidToString(REFGUID guid);
// Parses the braced or bare form; false for anything else.
bool GuidFromString(const std::string& text, GUID& guid);
}  // namespace mevo

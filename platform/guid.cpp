/*
 * Turns a GUID into its braced upper-case text and reads such text back, with or without braces.
 */
#include <mevoaudec/guid.h>

#include <cctype>
#include <cstdio>

namespace mevo {

std::string GuidToString(REFGUID g)
{
    // 38 characters and the terminating zero.
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

bool GuidFromString(const std::string& text, GUID& guid)
{
    std::string bare = text;
    if (bare.size() == 38 && bare.front() == '{' && bare.back() == '}') bare = bare.substr(1, 36);
    if (bare.size() != 36) return false;
    // The whole shape is checked before a field is read, so stoul cannot throw and guid stays
    // unchanged when the answer is false.
    for (std::size_t i = 0; i < 36; ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? bare[i] != '-' : !std::isxdigit(static_cast<unsigned char>(bare[i]))) return false;
    }
    auto field = [&](std::size_t at, std::size_t digits) {
        return static_cast<std::uint32_t>(std::stoul(bare.substr(at, digits), nullptr, 16));
    };
    guid.Data1 = field(0, 8);
    guid.Data2 = static_cast<std::uint16_t>(field(9, 4));
    guid.Data3 = static_cast<std::uint16_t>(field(14, 4));
    guid.Data4[0] = static_cast<std::uint8_t>(field(19, 2));
    guid.Data4[1] = static_cast<std::uint8_t>(field(21, 2));
    // The last group starts after the dash at 23: i = 0 reads digits 24 and 25, i = 5 digits 34
    // and 35.
    for (std::size_t i = 0; i < 6; ++i) guid.Data4[2 + i] = static_cast<std::uint8_t>(field(24 + 2 * i, 2));
    return true;
}

}  // namespace mevo

/*
 * Makes random UUIDs and writes them as text. Random bytes fill the whole structure first, and the
 * version and variant bits are set afterwards, since the copy would overwrite them. The standard
 * library's random device serves only when the kernel gives too little.
 */
#include "platform/uuid.h"

#include <sys/random.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <random>

namespace {

bool RandomBytes(unsigned char (&bytes)[16])
{
    for (std::size_t got = 0; got < sizeof bytes;) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
        if (got == sizeof bytes) return true;
    }
    // Refills all 16 bytes, including those already received; an exception becomes false.
    try {
        std::random_device device;
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(device());
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

RPC_STATUS UuidCreate(UUID* uuid)
{
    if (!uuid) return RPC_S_INVALID_ARG;
    unsigned char bytes[16];
    if (!RandomBytes(bytes)) return RPC_S_UUID_NO_ADDRESS;
    static_assert(sizeof(UUID) == sizeof bytes);
    std::memcpy(uuid, bytes, sizeof bytes);
    // Keeps 12 random bits: 0xABCD becomes 0x4BCD.
    uuid->Data3 = static_cast<std::uint16_t>((uuid->Data3 & 0x0FFF) | 0x4000);            // version 4: random
    uuid->Data4[0] = static_cast<std::uint8_t>((uuid->Data4[0] & 0x3F) | 0x80);            // the RFC 4122 variant
    return RPC_S_OK;
}

namespace mevo {

std::string UuidToString(const UUID& uuid)
{
    // Drops the first character; 36 is 32 digits plus four hyphens.
    std::string text = GuidToString(uuid).substr(1, 36);
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace mevo

/*
 * Allocates, measures and frees length-prefixed UTF-16 strings and converts them to and from
 * UTF-8. SysAllocStringLen builds the block for the other two makers as well, and BlockOf steps
 * back from the characters to the address malloc gave, which both the length read and the free
 * need. A null BSTR has length 0, and freeing it does nothing.
 */
#include <mevoaudec/bstr.h>

#include <cstdlib>
#include <cstring>
#include <limits>

// A BSTR points just past a 32-bit byte-length prefix; the characters are
// followed by one NUL that the length does not count.
namespace {

constexpr std::size_t kPrefix = sizeof(std::uint32_t);

std::byte* BlockOf(BSTR b) { return reinterpret_cast<std::byte*>(b) - kPrefix; }

}  // namespace

extern "C" {

BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch)
{
    // The byte length must fit the 32-bit prefix.
    if (cch > (std::numeric_limits<std::uint32_t>::max() - kPrefix - sizeof(OLECHAR)) / sizeof(OLECHAR)) return nullptr;
    std::uint32_t bytes = cch * static_cast<std::uint32_t>(sizeof(OLECHAR));
    // For "abc", bytes is 6 and the block takes 4 + 6 + 2 = 12.
    auto* block = static_cast<std::byte*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
    if (!block) return nullptr;
    std::memcpy(block, &bytes, kPrefix);
    auto* text = reinterpret_cast<BSTR>(block + kPrefix);
    if (pch)
        std::memcpy(text, pch, bytes);
    else
        std::memset(text, 0, bytes);
    text[cch] = u'\0';
    return text;
}

BSTR SysAllocString(const OLECHAR* psz)
{
    if (!psz) return nullptr;
    // Counting stops at the first NUL, so text with NULs inside needs SysAllocStringLen.
    std::size_t n = std::char_traits<OLECHAR>::length(psz);
    if (n > std::numeric_limits<UINT>::max()) return nullptr;
    return SysAllocStringLen(psz, static_cast<UINT>(n));
}

UINT SysStringByteLen(BSTR bstr)
{
    if (!bstr) return 0;
    std::uint32_t bytes;
    std::memcpy(&bytes, BlockOf(bstr), kPrefix);
    return bytes;
}

UINT SysStringLen(BSTR bstr) { return SysStringByteLen(bstr) / sizeof(OLECHAR); }

void SysFreeString(BSTR bstr)
{
    if (bstr) std::free(BlockOf(bstr));
}

}  // extern "C"

namespace mevo {

std::string BstrToUtf8(BSTR b) { return Utf16ToUtf8(BstrView(b)); }

BSTR BstrFromUtf8(std::string_view utf8)
{
    try {
        std::u16string text = Utf8ToUtf16(utf8);
        if (text.size() > std::numeric_limits<UINT>::max()) return nullptr;
        return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    } catch (const std::bad_alloc&) {
        // Running out of memory in the conversion gives null, as it does in SysAllocStringLen.
        return nullptr;
    }
}

}  // namespace mevo

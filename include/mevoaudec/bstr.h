// OLE automation strings: UTF-16 with a 32-bit byte-length prefix before the
// characters and a terminating NUL after them. A null BSTR is the empty string.
#pragma once

#include <mevoaudec/types.h>

#include <memory>
#include <string>
#include <string_view>

extern "C" {
BSTR SysAllocString(const OLECHAR* psz);
BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch);
UINT SysStringLen(BSTR bstr);
UINT SysStringByteLen(BSTR bstr);
void SysFreeString(BSTR bstr);
}

namespace mevo {
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// A BSTR's text, null meaning empty; embedded NULs are kept.
inline std::u16string_view BstrView(BSTR b) { return b ? std::u16string_view(b, SysStringLen(b)) : std::u16string_view(); }
std::string BstrToUtf8(BSTR b);
// A new BSTR the caller frees; null when the heap refuses.
BSTR BstrFromUtf8(std::string_view utf8);

// Owns one BSTR.
class CBstr {
public:
    CBstr() = default;
    explicit CBstr(std::string_view utf8) : m_b(BstrFromUtf8(utf8)) {}
    CBstr(const CBstr&) = delete;
    CBstr& operator=(const CBstr&) = delete;
    CBstr(CBstr&& o) noexcept : m_b(o.Detach()) {}
    CBstr& operator=(CBstr&& o) noexcept
    {
        if (this != std::addressof(o)) {
            SysFreeString(m_b);
            m_b = o.Detach();
        }
        return *this;
    }
    ~CBstr() { SysFreeString(m_b); }

    BSTR Get() const { return m_b; }
    BSTR* operator&()
    {
        SysFreeString(m_b);
        m_b = nullptr;
        return &m_b;
    }
    BSTR Detach()
    {
        BSTR b = m_b;
        m_b = nullptr;
        return b;
    }
    std::string Utf8() const { return BstrToUtf8(m_b); }

private:
    BSTR m_b = nullptr;
};
}  // namespace mevo

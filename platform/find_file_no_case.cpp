#include "platform/file.h"

#include <dirent.h>

#include <clocale>
#include <cwctype>
#include <locale.h>
#include <memory>

namespace mevo {
namespace {

// Code points of UTF-8 text, one per byte where the text is not UTF-8, so
// every name compares to something.
std::u32string CodePoints(const std::string& text)
{
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        char32_t cp = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            auto c = static_cast<unsigned char>(text[i + k]);
            valid = (c & 0xC0) == 0x80;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (!valid) {
            out.push_back(0xDC00 | lead);  // the byte itself, apart from any real character
            ++i;
            continue;
        }
        out.push_back(cp);
        i += length;
    }
    return out;
}

// Names compare as the platform's file system does: by their upper case.
// C.UTF-8 gives the full Unicode case mapping; without it, ASCII only.
class CCaseFolding {
public:
    CCaseFolding() : m_locale(::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {}
    ~CCaseFolding()
    {
        if (m_locale) ::freelocale(m_locale);
    }
    CCaseFolding(const CCaseFolding&) = delete;
    CCaseFolding& operator=(const CCaseFolding&) = delete;

    char32_t Upper(char32_t c) const
    {
        if (m_locale) return static_cast<char32_t>(::towupper_l(static_cast<wint_t>(c), m_locale));
        return c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c;
    }
    bool Equal(const std::u32string& a, const std::u32string& b) const
    {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (Upper(a[i]) != Upper(b[i])) return false;
        return true;
    }

private:
    locale_t m_locale;
};

const CCaseFolding& CaseFolding()
{
    static const CCaseFolding folding;
    return folding;
}

std::string Join(const std::string& dir, const std::string& name)
{
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + '/' + name;
}

}  // namespace

bool FindFileNoCase(const std::string& dir, const std::string& name, std::string& foundPath)
{
    if (name.empty()) return false;
    std::unique_ptr<DIR, int (*)(DIR*)> stream(::opendir(dir.empty() ? "." : dir.c_str()), ::closedir);
    if (!stream) return false;
    const std::u32string wanted = CodePoints(name);
    std::string best;  // of several names that differ only in case, the first in byte order
    while (const dirent* entry = ::readdir(stream.get())) {
        const std::string candidate = entry->d_name;
        if (candidate == name) {
            foundPath = Join(dir, candidate);
            return true;
        }
        if (CaseFolding().Equal(CodePoints(candidate), wanted) && (best.empty() || candidate < best)) best = candidate;
    }
    if (best.empty()) return false;
    foundPath = Join(dir, best);
    return true;
}

}  // namespace mevo

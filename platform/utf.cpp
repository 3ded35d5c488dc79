/*
 * Converts text between UTF-8 and UTF-16 one code point at a time: a decoding loop in each
 * direction passes what it reads to the helper that encodes the other form. ASCII bytes skip the
 * helper on the way to UTF-16. Malformed input never stops a conversion, and no state is kept
 * between calls, so a sequence split over two calls is not joined.
 */
#include <mevoaudec/bstr.h>

namespace mevo {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Expects cp to be at most 0x10FFFF and no surrogate; the callers see to that, nothing is checked
// here.
void AppendUtf16(std::u16string& out, char32_t cp)
{
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // U+1F600 leaves 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten, 0x200,
        // give DE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // U+20AC becomes E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

// Ill-formed input becomes U+FFFD, one for each maximal subpart of a
// sequence (the Unicode recommendation), so overlong forms, encoded
// surrogates and truncated sequences never pass through.
std::u16string Utf8ToUtf16(std::string_view utf8)
{
    std::u16string out;
    // Enough for any input, since no byte yields more than one UTF-16 unit.
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        auto lead = static_cast<unsigned char>(utf8[i++]);
        if (lead < 0x80) {
            out.push_back(lead);
            continue;
        }
        std::size_t trail;
        char32_t cp;
        // The range the second byte must fall in excludes overlong forms,
        // surrogates (ED A0..BF) and values beyond U+10FFFF (F4 90..).
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            trail = 1;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trail = 2;
            cp = lead & 0x0F;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trail = 3;
            cp = lead & 0x07;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            // Stray continuation bytes, C0, C1 and F5 upwards cannot start a sequence, so each is
            // replaced alone.
            AppendUtf16(out, kReplacement);
            continue;
        }
        bool complete = true;
        for (std::size_t k = 0; k < trail; ++k) {
            if (i >= utf8.size()) {
                complete = false;
                break;
            }
            auto c = static_cast<unsigned char>(utf8[i]);
            bool fits = k == 0 ? (c >= low && c <= high) : IsContinuation(c);
            // The byte that does not fit is left unread and becomes the next lead: E2 82 41 gives
            // U+FFFD, then "A".
            if (!fits) {
                complete = false;
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
            ++i;
        }
        AppendUtf16(out, complete ? cp : kReplacement);
    }
    return out;
}

// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16)
{
    std::string out;
    // Only a lower bound: one unit can take three bytes, and the string then grows.
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            // The increment consumes the low surrogate, which would otherwise be replaced as
            // unpaired on the next round.
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

}  // namespace mevo

/*
 * Checks BSTR allocation, the owning CBstr wrapper and the UTF-8 and UTF-16 conversions against
 * exact lengths, bytes and code units. Strings made by the raw calls are freed by hand, while
 * CBstr frees what it still holds. Malformed input in either direction must become U+FFFD and
 * never an error, and a parameterized suite runs the UTF-8 cases one by one.
 */
#include <mevoaudec/bstr.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Reads the four bytes stored just before the first character. memcpy avoids reading an integer
// through a character pointer of another type.
std::uint32_t PrefixOf(BSTR b)
{
    std::uint32_t prefix;
    std::memcpy(&prefix, reinterpret_cast<const char*>(b) - 4, 4);
    return prefix;
}

TEST(Bstr, LayoutIsByteLengthPrefixCharactersAndNul)
{
    const OLECHAR text[] = {u'a', u'\0', u'b', u'c'};
    BSTR b = SysAllocStringLen(text, 4);
    ASSERT_NE(b, nullptr);
    // Four characters of two bytes each give 8; the terminator is not counted.
    EXPECT_EQ(PrefixOf(b), 8u);
    EXPECT_EQ(SysStringLen(b), 4u);
    EXPECT_EQ(SysStringByteLen(b), 8u);
    EXPECT_EQ(std::memcmp(b, text, sizeof text), 0);  // the embedded NUL is kept
    EXPECT_EQ(b[4], u'\0');
    EXPECT_EQ(mevo::BstrView(b), std::u16string_view(text, 4));
    SysFreeString(b);
}

TEST(Bstr, AllocStringStopsAtNulAndNullIsEmpty)
{
    BSTR b = SysAllocString(u"h\u00e9llo");
    EXPECT_EQ(SysStringLen(b), 5u);
    EXPECT_EQ(mevo::BstrToUtf8(b), "h\xC3\xA9llo");
    SysFreeString(b);

    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    EXPECT_TRUE(mevo::BstrView(nullptr).empty());
    EXPECT_EQ(mevo::BstrToUtf8(nullptr), "");
    SysFreeString(nullptr);

    // A null source with a length still allocates room for that many characters and ends them with
    // a NUL.
    BSTR zeroed = SysAllocStringLen(nullptr, 3);
    ASSERT_NE(zeroed, nullptr);
    EXPECT_EQ(SysStringLen(zeroed), 3u);
    EXPECT_EQ(zeroed[3], u'\0');
    SysFreeString(zeroed);

    EXPECT_EQ(SysAllocStringLen(u"x", 0x7FFFFFFFu), nullptr);  // byte length would not fit the prefix
}

TEST(Bstr, CBstrOwnsAndHandsOver)
{
    mevo::CBstr s("path/\xF0\x9F\x8E\xB5.mp3");
    // Five units for "path/", two for the note and four for ".mp3" make 11.
    EXPECT_EQ(SysStringLen(s.Get()), 11u);  // the note is a surrogate pair
    EXPECT_EQ(s.Utf8(), "path/\xF0\x9F\x8E\xB5.mp3");
    mevo::CBstr moved(std::move(s));
    EXPECT_EQ(s.Get(), nullptr);
    // Detach passes ownership to the caller, so raw must be freed here and moved no longer frees
    // it.
    BSTR raw = moved.Detach();
    EXPECT_EQ(moved.Get(), nullptr);
    SysFreeString(raw);
}

TEST(Utf, RoundTripIncludingNonBmp)
{
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5\xF4\x8F\xBF\xBFz";  // a é € 🎵 U+10FFFF z
    std::u16string wide = mevo::Utf8ToUtf16(text);
    EXPECT_EQ(wide, (std::u16string{u'a', 0xE9, 0x20AC, 0xD83C, 0xDFB5, 0xDBFF, 0xDFFF, u'z'}));
    EXPECT_EQ(mevo::Utf16ToUtf8(wide), text);
    // Explicit lengths carry the embedded NUL through; a plain literal would stop at it.
    EXPECT_EQ(mevo::Utf8ToUtf16(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
}

struct InvalidUtf8 {
    const char* name;
    std::string input;
    std::u16string expected;
};

class Utf8Invalid : public testing::TestWithParam<InvalidUtf8> {};

TEST_P(Utf8Invalid, BecomesReplacementCharacters)
{
    EXPECT_EQ(mevo::Utf8ToUtf16(GetParam().input), GetParam().expected);
}

// A cut-off but so far valid sequence gives one replacement: E2 82 at the end becomes a single
// U+FFFD. A sequence that is already wrong at its second byte gives one per byte: E0 80 AF becomes
// three.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Invalid,
    testing::Values(InvalidUtf8{"LoneContinuation", "a\x80z", u"a\uFFFDz"},
                    InvalidUtf8{"OverlongSlash", "\xC0\xAF", u"\uFFFD\uFFFD"},
                    InvalidUtf8{"OverlongThreeByte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
                    InvalidUtf8{"EncodedSurrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
                    InvalidUtf8{"BeyondUnicode", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
                    InvalidUtf8{"TruncatedAtEnd", "ab\xE2\x82", u"ab\uFFFD"},
                    InvalidUtf8{"TruncatedBeforeAscii", "\xF0\x9F\x8Ez", u"\uFFFDz"},
                    InvalidUtf8{"InvalidLead", "\xFF\xFE", u"\uFFFD\uFFFD"}),
    [](const testing::TestParamInfo<InvalidUtf8>& c) { return std::string(c.param.name); });

TEST(Utf, UnpairedSurrogatesBecomeReplacement)
{
    // Covers a high surrogate before a letter, a low one with no high before it, and a high one at
    // the very end.
    const std::u16string wide{u'a', 0xD800, u'b', 0xDC00, 0xD83C};
    // The literal is split because a "b" right after \xBD would be read as another hex digit.
    EXPECT_EQ(mevo::Utf16ToUtf8(wide), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace

/*
 * Builds JSON in one growing string, indented by two spaces per open level. Each value or opening
 * bracket first passes through Key, which adds the comma, line break and key due before it, so
 * callers place no separators. The stack of flags, one per open level, is shared by opening,
 * closing and indenting, so every Begin call needs its End.
 */
#include "json_writer.h"

#include <mevoaudec/bstr.h>

#include <cmath>
#include <cstdio>

namespace mevo::cli {

void CJsonWriter::Indent()
{
    m_text += '\n';
    m_text.append(2 * m_hasItems.size(), ' ');
}

void CJsonWriter::Key(const char* key)
{
    if (!m_hasItems.empty()) {
        if (m_hasItems.back()) m_text += ',';
        m_hasItems.back() = true;
        Indent();
    }
    if (key) {
        Quote(key);
        m_text += ": ";
    }
}

void CJsonWriter::Open(const char* key, char bracket)
{
    Key(key);
    m_text += bracket;
    m_hasItems.push_back(false);
}

// The level is popped before indenting, which lines the bracket up with its parent. An empty level
// closes on the same line, as "[]".
void CJsonWriter::Close(char bracket)
{
    bool hadItems = m_hasItems.back();
    m_hasItems.pop_back();
    if (hadItems) Indent();
    m_text += bracket;
    if (m_hasItems.empty()) m_text += '\n';
}

void CJsonWriter::String(const char* key, const std::string& value)
{
    Key(key);
    Quote(value);
}

void CJsonWriter::Quote(const std::string& value)
{
    m_text += '"';
    // JSON text is UTF-8: bytes that are not become replacement characters.
    for (unsigned char c : Utf16ToUtf8(Utf8ToUtf16(value))) {
        switch (c) {
        case '"': m_text += "\\\""; break;
        case '\\': m_text += "\\\\"; break;
        case '\n': m_text += "\\n"; break;
        case '\r': m_text += "\\r"; break;
        case '\t': m_text += "\\t"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                m_text += escaped;
            } else {
                m_text += char(c);
            }
        }
    }
    m_text += '"';
}

void CJsonWriter::Number(const char* key, std::optional<double> value)
{
    Key(key);
    if (!value || !std::isfinite(*value)) {
        m_text += "null";
        return;
    }
    char number[32];
    std::snprintf(number, sizeof number, "%.10g", *value);
    m_text += number;
}

}  // namespace mevo::cli

// A small streaming JSON writer: objects, arrays, strings (escaped as JSON
// wants, bytes above 0x7F passed through as UTF-8), numbers and null.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mevo::cli {

class CJsonWriter {
public:
    void BeginObject(const char* key = nullptr) { Open(key, '{'); }
    void EndObject() { Close('}'); }
    void BeginArray(const char* key = nullptr) { Open(key, '['); }
    void EndArray() { Close(']'); }
    void String(const char* key, const std::string& value);
    // Non-finite numbers and empty optionals are written as null.
    void Number(const char* key, std::optional<double> value);

    const std::string& Text() const { return m_text; }

private:
    void Key(const char* key);
    void Quote(const std::string& value);
    void Open(const char* key, char bracket);
    void Close(char bracket);
    void Indent();

    std::string m_text;
    std::vector<bool> m_hasItems;  // per open level: whether an item was written
};

}  // namespace mevo::cli

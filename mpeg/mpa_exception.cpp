/*
 * Holds what is known about one failure and turns it into readable text only when asked. The
 * constructors copy the strings they are given, so an error can outlive its sources. GetErrorText
 * builds the message on its first call and keeps it in a mutable member; later calls return the
 * same pointer, and a first call shared between threads would need a lock.
 */
#include "mpeg/mpa_exception.h"

#include <mevoaudec/bstr.h>

#include "platform/file.h"

#include <array>
#include <string_view>

namespace mevo {
namespace {

// Indexed by EErrorID, so the order is fixed: entry 6 is the text for EndOfFile.
constexpr std::array<std::u16string_view, 11> kMessages = {
    u"Can't open the file.",
    u"Can't set file position.",
    u"Can't read from file.",
    u"No VBR Header found.",
    u"Incomplete VBR Header.",
    u"No frame found within tolerance range.",
    u"No frame found before end of file was reached.",
    u"Header corrupt",
    u"Free Bitrate currently not supported",
    u"Incompatible Header",
    u"Corrupt Lyrics3 Tag",
};

// The message buffer holds 256 characters with its terminator.
constexpr std::size_t kMaxMessageChars = 255;

std::optional<std::u16string> CopyOrNull(const OLECHAR* text)
{
    if (!text) return std::nullopt;
    return std::u16string(text);
}

}  // namespace

CMPAException::CMPAException(EErrorID errorID, const OLECHAR* path, const OLECHAR* functionName, DWORD systemError)
    : m_errorID(errorID), m_systemError(systemError), m_path(CopyOrNull(path)), m_functionName(CopyOrNull(functionName))
{
}

CMPAException::CMPAException(EErrorID errorID, const OLECHAR* path, std::u16string text)
    : m_errorID(errorID), m_systemError(ERROR_SUCCESS), m_path(CopyOrNull(path)), m_text(std::move(text))
{
}

CMPAException::~CMPAException() = default;

const OLECHAR* CMPAException::GetErrorText() const
{
    if (!m_message) {
        std::u16string text;
        // Path a.mp3, function CreateFile and ErrOpenFile give "a.mp3: 'CreateFile'", then "Can't
        // open the file." on the next line.
        if (m_path) text.append(*m_path).append(u": ");
        if (m_functionName) text.append(u"'").append(*m_functionName).append(u"'\n");
        const auto index = static_cast<std::size_t>(m_errorID);
        // An error's own text wins over the table, whatever its number. A number outside the table
        // adds nothing.
        if (m_text) {
            text.append(*m_text);
        } else if (index < kMessages.size()) {
            text.append(kMessages[index]);
        }
        if (m_systemError != ERROR_SUCCESS) {
            const std::string system = SystemErrorText(m_systemError);
            if (!system.empty()) text.append(u"\n").append(Utf8ToUtf16(system));
        }
        if (text.size() > kMaxMessageChars) {
            text.resize(kMaxMessageChars);
            // Never end on half of a surrogate pair.
            if ((text.back() & 0xFC00) == 0xD800) text.pop_back();
        }
        m_message = std::move(text);
    }
    return m_message->c_str();
}

}  // namespace mevo

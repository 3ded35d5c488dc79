// Errors of the MPEG audio reader. They are thrown only inside the reader;
// its one caller catches every error at its edge.
#pragma once

#include <mevoaudec/types.h>

#include <optional>
#include <string>

namespace mevo {

class CMPAException {
public:
    // Indices into the message table; the numbers are fixed.
    enum EErrorID : int {
        ErrOpenFile = 0,
        ErrSetPosition = 1,
        ErrReadFile = 2,
        NoVBRHeader = 3,
        IncompleteVBRHeader = 4,
        NoFrameInTolerance = 5,
        EndOfFile = 6,
        HeaderCorrupt = 7,
        FreeBitrate = 8,
        IncompatibleHeader = 9,
        CorruptLyricsTag = 10,
    };

    // path and functionName may be null. systemError is the Win32 code of the
    // failed call, taken when it failed; its system text ends the message.
    // ERROR_SUCCESS adds no system text.
    CMPAException(EErrorID errorID, const OLECHAR* path, const OLECHAR* functionName = nullptr,
                  DWORD systemError = ERROR_SUCCESS);
    virtual ~CMPAException();
    CMPAException(const CMPAException&) = default;
    CMPAException& operator=(const CMPAException&) = default;

    EErrorID GetErrorID() const { return m_errorID; }
    // "<path>: '<function>'\n<message>\n<system text>", parts present only
    // when set, at most 255 characters. Built on the first call; owned by the
    // error object.
    const OLECHAR* GetErrorText() const;

protected:
    // An error of the reader's own kind whose text is not in the table:
    // "<path>: <text>".
    CMPAException(EErrorID errorID, const OLECHAR* path, std::u16string text);

private:
    EErrorID m_errorID;
    DWORD m_systemError;
    std::optional<std::u16string> m_path;
    std::optional<std::u16string> m_functionName;
    std::optional<std::u16string> m_text;
    mutable std::optional<std::u16string> m_message;
};

}  // namespace mevo

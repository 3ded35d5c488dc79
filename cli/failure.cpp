/*
 * Turns a failed component call into a CFailure whose text a user can act on and whose code mevo
 * can exit with. Check passes the failure to Fail, which picks the exit code and quotes either the
 * text ErrorReason fetched or the words of DescribeResult. ErrorReason has to run on the thread
 * that made the failed call, before another call replaces that thread's error object.
 */
#include "failure.h"

#include <mevoaudec/com_ptr.h>

#include <cstdio>

namespace mevo::cli {

std::string DescribeResult(HRESULT hr)
{
    switch (hr) {
    case HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND): return "no such file";
    case HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND): return "no such folder";
    case HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED): return "permission denied";
    case HRESULT_FROM_WIN32(ERROR_INVALID_DATA): return "the file is damaged: its chunks are broken or cut short";
    case HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED): return "not a WAV, RF64 or Wave64 file";
    case HRESULT_FROM_WIN32(ERROR_DISK_FULL): return "the disk is full";
    case HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE): return "the file-size limit was reached";
    case HRESULT_FROM_WIN32(ERROR_WRITE_PROTECT): return "the medium is write-protected";
    case E_INVALIDARG: return "the audio format or a value is not supported";
    case E_NOTIMPL: return "not available in this build yet";
    case E_OUTOFMEMORY: return "out of memory";
    case REGDB_E_CLASSNOTREG: return "the component is not registered (run `mevo register`)";
    case HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND):
    case HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND): return "its module cannot be loaded (run `mevo register`)";
    default: break;
    }
    // An unlisted result is shown as eight hex digits: E_FAIL gives "error 0x80004005". Those ten
    // characters and the terminator fit in code.
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    return std::string("error ") + code;
}

CBstr ComponentPath(const std::string& path)
{
    // Bytes that are not valid UTF-8 do not survive the trip to UTF-16 and back, so a difference
    // means the components would be given another name.
    if (Utf16ToUtf8(Utf8ToUtf16(path)) != path)
        throw CFailure(kExitFileFailed, path + ": cannot open (the name is not UTF-8 text, which the components need)");
    return CBstr(path);
}

void Warn(const std::string& subject, const std::string& text)
{
    std::fprintf(stderr, "mevo: warning: %s: %s\n", subject.c_str(), text.c_str());
}

std::string ErrorReason(IUnknown* object, REFIID iid)
{
    ComPtr<IErrorInfo> info;
    // GetErrorInfo stands first because it also clears the thread's error object; testing object
    // before it would leave old text for a later failure to quote.
    if (GetErrorInfo(0, &info) != S_OK || !info || !object) return {};
    ComPtr<ISupportErrorInfo> support;
    if (FAILED(object->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support))) || !support ||
        support->InterfaceSupportsErrorInfo(iid) != S_OK)
        return {};
    BSTR description = nullptr;
    if (FAILED(info->GetDescription(&description)) || !description) return {};
    std::string text = Utf16ToUtf8(std::u16string_view(description, SysStringLen(description)));
    SysFreeString(description);
    return text;
}

void Fail(const std::string& subject, const std::string& what, HRESULT hr, const std::string& reason)
{
    const bool noModule = hr == REGDB_E_CLASSNOTREG || hr == HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) ||
                          hr == HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    ExitCode code = hr == E_NOTIMPL ? kExitNotAvailable : noModule ? kExitNoComponents : kExitFileFailed;
    throw CFailure(code, subject + ": " + what + " (" + (reason.empty() ? DescribeResult(hr) : reason) + ")");
}

}  // namespace mevo::cli

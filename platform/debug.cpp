#include "platform/debug.h"

#include <mevoaudec/bstr.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace mevo {
namespace {

// One write per message, so texts of different threads do not interleave.
void WriteAll(std::string_view text)
{
    while (!text.empty()) {
        ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

bool DebugChannelEnabled()
{
    const char* flag = std::getenv("MEVO_DEBUG");
    return flag && *flag;
}

void DebugPrint(std::string_view text)
{
    if (!DebugChannelEnabled()) return;
    try {
        std::string line(text);
        if (line.empty() || line.back() != '\n') line.push_back('\n');
        WriteAll(line);
    } catch (...) {
        // The debug channel never fails its caller.
    }
}

}  // namespace mevo

extern "C" {

void OutputDebugStringA(const char* text)
{
    if (text && mevo::DebugChannelEnabled()) mevo::WriteAll(text);
}

void OutputDebugStringW(const OLECHAR* text)
{
    if (!text || !mevo::DebugChannelEnabled()) return;
    try {
        mevo::WriteAll(mevo::Utf16ToUtf8(text));
    } catch (...) {
        // As above: nothing to report to.
    }
}

}  // extern "C"

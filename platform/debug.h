// The debug channel: text for a developer, written to standard error only
// when MEVO_DEBUG is set in the environment. The library never logs otherwise.
#pragma once

#include <mevoaudec/types.h>

#include <string_view>

extern "C" {
void OutputDebugStringA(const char* text);
void OutputDebugStringW(const OLECHAR* text);
}

namespace mevo {
bool DebugChannelEnabled();
// Writes text as one line (a line end is added when missing).
void DebugPrint(std::string_view text);
}  // namespace mevo

// Random UUIDs (version 4) and their text form.
#pragma once

#include <mevoaudec/guid.h>

#include <string>

using UUID = GUID;
using RPC_STATUS = LONG;
inline constexpr RPC_STATUS RPC_S_OK = 0;
inline constexpr RPC_STATUS RPC_S_INVALID_ARG = 87;
inline constexpr RPC_STATUS RPC_S_UUID_NO_ADDRESS = 1739;  // no source of randomness answered

RPC_STATUS UuidCreate(UUID* uuid);

namespace mevo {
// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" in lower case, without braces.
std::string UuidToString(const UUID& uuid);
}  // namespace mevo

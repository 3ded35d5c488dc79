// Records a type library and its interfaces in the registry: the library
// under HKCR\TypeLib\{LIBID}\<major.minor>, each interface under
// HKCR\Interface\{IID}. A process here is a single apartment, so interfaces
// are never marshaled and get no ProxyStubClsid32.
#pragma once

#include "frame/type_library_description.h"
#include "platform/registry.h"

#include <string>

namespace mevo {

void RegisterTypeLibrary(registry::CTree& tree, const STypeLibraryDescription& library, const std::string& modulePath);
// Removes the library's version and its interfaces; the library's key goes
// too once no version of it is left.
void UnregisterTypeLibrary(registry::CTree& tree, const STypeLibraryDescription& library);

}  // namespace mevo

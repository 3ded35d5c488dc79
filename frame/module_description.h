// What a component module registers: its classes, its application identifier
// and its type library, under the project name that prefixes its ProgIDs.
#pragma once

#include "frame/class_description.h"
#include "frame/type_library_description.h"

#include <span>

namespace mevo {

struct SModuleDescription {
    const char* projectName;  // "MevoAuDec": ProgIDs "MevoAuDec.<class>[.1]", the AppID's name
    const GUID* appId;        // null: the module registers no application identifier
    const STypeLibraryDescription* typeLibrary;  // null: no type library
    std::span<const SClassDescription> classes;
};

}  // namespace mevo

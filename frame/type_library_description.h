// A type library as data: its enumerations, interfaces with their methods'
// help strings, and coclasses. Nothing is compiled from it; the registrar
// records the library and its interfaces from it, and hosts can read it to
// describe the interfaces.
#pragma once

#include <mevoaudec/guid.h>

#include <cstdint>
#include <span>

namespace mevo {

struct SEnumValueDescription {
    const char* name;
    std::int32_t value;
};

struct SEnumDescription {
    const char* name;
    std::span<const SEnumValueDescription> values;
};

struct SMethodDescription {
    const char* name;
    const char* helpString;
};

struct SInterfaceDescription {
    const char* name;
    const IID& iid;
    const char* base;  // "IUnknown" or the previous member of its family
    const char* helpString;
    std::span<const SMethodDescription> methods;  // in slot order after the base's
};

struct SCoclassDescription {
    const char* name;
    const CLSID& clsid;
    const char* helpString;
    std::span<const char* const> interfaces;  // the first is the default interface
};

struct STypeLibraryDescription {
    const char* name;
    const GUID& libid;
    WORD majorVersion;
    WORD minorVersion;
    const char* helpString;
    std::span<const SEnumDescription> enumerations;
    std::span<const SInterfaceDescription> interfaces;
    std::span<const SCoclassDescription> coclasses;
};

}  // namespace mevo

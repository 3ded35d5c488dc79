// A type library as data: its enumerations, interfaces with their methods'
// help strings, and coclasses. Nothing is compiled from it; the registrar
// records the library and its interfaces from it, and hosts can read it to
// describe the interfaces.
#pragma once

#include <mevoaudec/guid.h>

#include <cstdint>
#include <span>

namespace mevo {

struct EnumValueDescription {
    const char* name;
    std::int32_t value;
};

struct EnumDescription {
    const char* name;
    std::span<const EnumValueDescription> values;
};

struct MethodDescription {
    const char* name;
    const char* helpString;
};

struct InterfaceDescription {
    const char* name;
    const IID& iid;
    const char* base;  // "IUnknown" or the previous member of its family
    const char* helpString;
    std::span<const MethodDescription> methods;  // in slot order after the base's
};

struct CoclassDescription {
    const char* name;
    const CLSID& clsid;
    const char* helpString;
    std::span<const char* const> interfaces;  // the first is the default interface
};

struct TypeLibraryDescription {
    const char* name;
    const GUID& libid;
    WORD majorVersion;
    WORD minorVersion;
    const char* helpString;
    std::span<const EnumDescription> enumerations;
    std::span<const InterfaceDescription> interfaces;
    std::span<const CoclassDescription> coclasses;
};

}  // namespace mevo

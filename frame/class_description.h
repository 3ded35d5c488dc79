// What the frame knows of one COM class of a module: how to create an object
// and how to register the class. A module's class table is a constant array
// of these, in the order of registration and lookup.
#pragma once

#include <mevoaudec/unknown.h>

namespace mevo {

// The two models of the library's classes: callable from any apartment, or living
// in the multithreaded one.
enum class ThreadingModel { Both, Free };

// Creation with the rules of CreateComObject<T>: ppv null E_POINTER, a
// non-null outer unknown CLASS_E_NOAGGREGATION, no object left on failure.
using Creator = HRESULT (*)(IUnknown* pUnkOuter, REFIID riid, void** ppv);

struct SClassDescription {
    const char* name;  // the coclass name, "MevoAudioIndexer": ProgIDs and "<name> Class" derive from it
    const CLSID& clsid;
    ThreadingModel threadingModel;
    bool namesAppId;  // whether the class key carries the module's AppID value
    Creator create;
};

}  // namespace mevo

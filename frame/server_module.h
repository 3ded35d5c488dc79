// The module object of an in-process component server: its lock count, its
// class objects and its registration, from the module's description. Each
// module derives its one instance from it; the four Dll* exports of the
// module call these methods.
//
// Generic pieces of the frame (this class, CClassFactory, CClassObjectTable,
// CRegistrar, the type-library registration, ModulePath) are compiled once
// into the OBJECT library target mevo_frame_kit; a module links
// $<TARGET_OBJECTS:mevo_frame_kit> with its own module object and class table.
#pragma once

#include "frame/class_object_table.h"
#include "frame/module_base.h"
#include "frame/module_description.h"

namespace mevo {

class CServerModule : public CModuleBase {
public:
    explicit CServerModule(const SModuleDescription& description);

    // DllGetClassObject: the class object of a class of the table, made on
    // first request; CLASS_E_CLASSNOTAVAILABLE with *ppv null for any other.
    HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
    // DllCanUnloadNow: S_OK when nothing holds the module, else S_FALSE.
    HRESULT CanUnloadNow() const;
    // DllRegisterServer / DllUnregisterServer, naming this module's file.
    HRESULT RegisterServer() const;
    HRESULT UnregisterServer() const;

private:
    const SModuleDescription& m_description;
    CClassObjectTable m_classObjects;
};

}  // namespace mevo

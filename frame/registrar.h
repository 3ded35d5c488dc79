// Writes and removes the registry entries of a component module from its
// description: the application identifier, every class of its class table
// (ProgIDs and class key) and its type library. All values are strings under
// HKEY_CLASSES_ROOT; the keys CLSID, AppID, TypeLib and Interface themselves
// are never removed.
#pragma once

#include "frame/module_description.h"
#include "platform/registry.h"

#include <string>

namespace mevo {

class CRegistrar {
public:
    CRegistrar(const SModuleDescription& module, std::string modulePath);

    // A class key is removed with its subkeys and written anew, so entries
    // of an earlier registration never linger.
    void Register(registry::CTree& tree) const;
    void Unregister(registry::CTree& tree) const;

    // Both as one change of the store: all entries or none.
    HRESULT Register() const;
    HRESULT Unregister() const;

private:
    void RegisterAppId(registry::CTree& tree) const;
    void RegisterClass(registry::CTree& tree, const SClassDescription& cls) const;
    void UnregisterClass(registry::CTree& tree, const SClassDescription& cls) const;

    const SModuleDescription& m_module;
    std::string m_modulePath;
};

}  // namespace mevo

/*
 * Ties the lock count, the class-object table and the registrar together behind the methods that
 * the module's exports call.
 */
#include "frame/server_module.h"

#include "frame/module_path.h"
#include "frame/registrar.h"

namespace mevo {

// The description is held by reference, so it must outlive the module object.
CServerModule::CServerModule(const SModuleDescription& description)
    : m_description(description), m_classObjects(description.classes, *this)
{
}

HRESULT CServerModule::GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
{
    return m_classObjects.GetClassObject(rclsid, riid, ppv);
}

HRESULT CServerModule::CanUnloadNow() const { return LockCount() == 0 ? S_OK : S_FALSE; }

HRESULT CServerModule::RegisterServer() const
{
    std::string path = ModulePath();
    // An unknown path fails before any key is written; UnregisterServer goes on without one, since
    // removal works by key names alone.
    if (path.empty()) return E_FAIL;
    return CRegistrar(m_description, std::move(path)).Register();
}

HRESULT CServerModule::UnregisterServer() const
{
    return CRegistrar(m_description, ModulePath()).Unregister();
}

}  // namespace mevo

#include "platform/inproc_servers.h"

#include "platform/debug.h"
#include "platform/registry.h"

#include <dlfcn.h>

#include <algorithm>
#include <vector>

namespace mevo {
namespace {

// Where the registry names the module of clsid; REGDB_E_CLASSNOTREG when it
// names none.
HRESULT ServerPath(REFCLSID clsid, std::string& path)
{
    HRESULT hr = registry::GetString(registry::Hive::ClassesRoot, "CLSID\\" + GuidToString(clsid) + "\\InprocServer32",
                                     "", path);
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) ||
        hr == HRESULT_FROM_WIN32(ERROR_UNSUPPORTED_TYPE) || (SUCCEEDED(hr) && path.empty()))
        return REGDB_E_CLASSNOTREG;
    return hr;
}

template <class Fn>
Fn Export(void* handle, const char* name)
{
    return reinterpret_cast<Fn>(::dlsym(handle, name));
}

}  // namespace

CInprocServers& CInprocServers::Instance()
{
    static CInprocServers servers;
    return servers;
}

// The module is loaded outside the lock, as its initialisation may itself
// activate objects. dlopen hands back the same handle for a module that is
// loaded already, which keeps each module in the list once.
HRESULT CInprocServers::Acquire(const std::string& path, Module*& module)
{
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        DebugPrint("activation: cannot load " + path + ": " + (why ? why : "unknown reason"));
        return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    }
    auto getClassObject = Export<DllGetClassObjectFn>(handle, "DllGetClassObject");
    {
        std::lock_guard lock(m_mutex);
        auto known = std::find_if(m_modules.begin(), m_modules.end(), [&](const Module& m) { return m.handle == handle; });
        if (known != m_modules.end()) {
            ::dlclose(handle);  // only drops this call's reference: the list holds one
            module = &*known;
            ++module->callsInProgress;
            return S_OK;
        }
        if (getClassObject) {
            m_modules.push_back({handle, getClassObject, Export<DllCanUnloadNowFn>(handle, "DllCanUnloadNow"), 1});
            module = &m_modules.back();
            return S_OK;
        }
    }
    DebugPrint("activation: " + path + " exports no DllGetClassObject");
    ::dlclose(handle);
    return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
}

HRESULT CInprocServers::GetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    std::string path;
    if (HRESULT hr = ServerPath(clsid, path); FAILED(hr)) return hr;
    Module* module = nullptr;
    if (HRESULT hr = Acquire(path, module); FAILED(hr)) return hr;
    // Unlocked: the module may itself create objects through activation.
    HRESULT hr = module->getClassObject(clsid, riid, ppv);
    std::lock_guard lock(m_mutex);
    --module->callsInProgress;
    return hr;
}

void CInprocServers::FreeUnused()
{
    std::vector<void*> unload;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_modules.begin(); it != m_modules.end();) {
            if (it->callsInProgress == 0 && it->canUnloadNow && it->canUnloadNow() == S_OK) {
                unload.push_back(it->handle);
                it = m_modules.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Outside the lock: a module's destructors may call back into activation.
    for (void* handle : unload) ::dlclose(handle);
}

}  // namespace mevo

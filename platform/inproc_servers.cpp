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
HRESULT CInprocServers::Acquire(const std::string& path, SModule*& module)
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
        auto known = std::find_if(m_modules.begin(), m_modules.end(), [&](const SModule& m) { return m.handle == handle; });
        if (known != m_modules.end()) {
            ::dlclose(handle);  // only drops this call's reference: the list holds one
            module = &*known;
            ++module->callsInProgress;
            ++module->requests;
            return S_OK;
        }
        if (getClassObject) {
            m_modules.push_back({handle, getClassObject, Export<DllCanUnloadNowFn>(handle, "DllCanUnloadNow"), 1, 1});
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
    SModule* module = nullptr;
    if (HRESULT hr = Acquire(path, module); FAILED(hr)) return hr;
    // Unlocked: the module may itself create objects through activation.
    HRESULT hr = module->getClassObject(clsid, riid, ppv);
    std::lock_guard lock(m_mutex);
    --module->callsInProgress;
    return hr;
}

// Each module is asked outside the lock, as its DllCanUnloadNow may itself
// activate objects; while it is asked it counts as called, so it stays listed
// and loaded. Its answer holds only if no class object was handed out since.
void CInprocServers::FreeUnused()
{
    struct SAsked {
        SModule* module;
        unsigned long long requests;
        bool canGo;
    };
    std::vector<SAsked> asked;
    {
        std::lock_guard lock(m_mutex);
        for (SModule& module : m_modules)
            if (module.callsInProgress == 0 && module.canUnloadNow) {
                ++module.callsInProgress;
                asked.push_back({&module, module.requests, false});
            }
    }
    for (SAsked& a : asked) a.canGo = a.module->canUnloadNow() == S_OK;
    std::vector<void*> unload;
    {
        std::lock_guard lock(m_mutex);
        for (const SAsked& a : asked) {
            if (--a.module->callsInProgress != 0 || !a.canGo || a.module->requests != a.requests) continue;
            unload.push_back(a.module->handle);
            m_modules.remove_if([&](const SModule& m) { return &m == a.module; });
        }
    }
    // Outside the lock: a module's destructors may call back into activation.
    for (void* handle : unload) ::dlclose(handle);
}

}  // namespace mevo

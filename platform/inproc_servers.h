// The in-process servers loaded through the registry: each module once per
// process, asked for class objects through its DllGetClassObject and let go
// when its DllCanUnloadNow allows.
#pragma once

#include <mevoaudec/activation.h>

#include <list>
#include <mutex>
#include <string>

namespace mevo {

class CInprocServers {
public:
    static CInprocServers& Instance();

    // The class object of clsid from the module registered under
    // HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32.
    HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
    // Unloads every module that is not being asked and answers S_OK.
    void FreeUnused();

private:
    struct SModule {
        void* handle;
        DllGetClassObjectFn getClassObject;
        DllCanUnloadNowFn canUnloadNow;  // null: the module stays for the process's life
        int callsInProgress;             // a module is never unloaded while being asked
        unsigned long long requests;     // class-object requests so far: a change means a new object may live
    };

    // The listed module of path, with one call counted in progress.
    HRESULT Acquire(const std::string& path, SModule*& module);

    std::mutex m_mutex;
    std::list<SModule> m_modules;  // stable addresses while a call runs unlocked
};

}  // namespace mevo

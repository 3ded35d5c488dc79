/*
 * Implements the COM activation calls on top of two process-wide singletons: a table of registered
 * class objects and the in-process servers. CoCreateInstance obtains a factory through
 * CoGetClassObject, which asks the table first and the servers second. Registration and lookup
 * turn C++ exceptions into HRESULTs.
 */
#include <mevoaudec/activation.h>

#include "platform/class_table.h"
#include "platform/inproc_servers.h"

#include <new>

namespace {

// Only in-process servers exist here; a context without them finds nothing.
bool AsksInProcess(DWORD clsctx) { return (clsctx & CLSCTX_INPROC) != 0; }

}  // namespace

extern "C" {

HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, DWORD dwClsContext, DWORD flags, DWORD* lpdwRegister)
{
    if (!pUnk || !lpdwRegister) return E_INVALIDARG;
    *lpdwRegister = 0;
    // The table serves this process, each class object to every request.
    if (dwClsContext == 0 || (dwClsContext & ~CLSCTX_INPROC) != 0 || flags != REGCLS_MULTIPLEUSE) return E_NOTIMPL;
    // Exceptions must not cross this C interface, whose callers expect an HRESULT.
    try {
        return mevo::CClassTable::Instance().Register(rclsid, pUnk, *lpdwRegister);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT CoRevokeClassObject(DWORD dwRegister) { return mevo::CClassTable::Instance().Revoke(dwRegister); }

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, void*, REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!AsksInProcess(dwClsContext)) return REGDB_E_CLASSNOTREG;
    try {
        // A registered object wins over a server for the same class, and its QueryInterface result
        // is final: E_NOINTERFACE does not lead on to the servers. The ComPtr keeps the object
        // alive during the call.
        if (ComPtr<IUnknown> classObject = mevo::CClassTable::Instance().Find(rclsid))
            return classObject->QueryInterface(riid, ppv);
        return mevo::CInprocServers::Instance().GetClassObject(rclsid, riid, ppv);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    ComPtr<IClassFactory> factory;
    HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void**>(factory.ReleaseAndGetAddressOf()));
    // A failed lookup returns its own code, and *ppv stays null as set above.
    if (FAILED(hr)) return hr;
    return factory->CreateInstance(pUnkOuter, riid, ppv);
}

void CoFreeUnusedLibraries()
{
    try {
        mevo::CInprocServers::Instance().FreeUnused();
    } catch (...) {
        // Nothing to report to; the modules simply stay loaded.
    }
}

}  // extern "C"

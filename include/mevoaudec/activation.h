// Object activation. CoCreateInstance looks first in the process-wide table
// of class objects that modules registered in-process (CoRegisterClassObject),
// then under HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32 of the registry,
// whose module it loads and asks through DllGetClassObject. There is one
// apartment per process: threading models decide nothing here, and a thread
// may create objects whether or not it called CoInitializeEx.
#pragma once

#include <mevoaudec/unknown.h>

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_ALL = 0x17;  // the context the library itself asks with

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

inline constexpr DWORD REGCLS_SINGLEUSE = 0;
inline constexpr DWORD REGCLS_MULTIPLEUSE = 1;

// The signatures of a module's four exports, for hosts that load one by hand.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID rclsid, REFIID riid, void** ppv);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();

extern "C" {
// Per-thread initialisation count; S_FALSE when the thread was already initialised.
HRESULT CoInitializeEx(void* pvReserved, DWORD dwCoInit);
HRESULT CoInitialize(void* pvReserved);
void CoUninitialize();

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, void** ppv);
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, void* pvReserved, REFIID riid, void** ppv);

// The in-process class table. The table holds a reference to the class object
// until CoRevokeClassObject. It serves in-process contexts (CLSCTX_INPROC_*)
// with REGCLS_MULTIPLEUSE only; other contexts or flags give E_NOTIMPL.
HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, DWORD dwClsContext, DWORD flags, DWORD* lpdwRegister);
HRESULT CoRevokeClassObject(DWORD dwRegister);

// An aggregated free-threaded marshaler for the object whose controlling
// unknown is punkOuter; *ppunkMarshal is its inner (non-delegating) unknown.
HRESULT CoCreateFreeThreadedMarshaler(IUnknown* punkOuter, IUnknown** ppunkMarshal);

// Asks every module loaded through the registry whether it can go, and
// unloads those that answer S_OK.
void CoFreeUnusedLibraries();
}

// CoCreateInstance with the interface named by the out-pointer's type.
template <class T>
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, T** pp)
{
    return CoCreateInstance(rclsid, pUnkOuter, dwClsContext, uuidof<T>(), reinterpret_cast<void**>(pp));
}

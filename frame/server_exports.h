// MEVO_DEFINE_SERVER_EXPORTS(Module): the four exports of a component module
// -- DllGetClassObject, DllCanUnloadNow, DllRegisterServer,
// DllUnregisterServer -- over Module::Instance(), a CServerModule. Each module
// uses it once, in one source file; the exports are the only symbols the
// module shows, everything else being hidden.
#pragma once

#include "frame/com_object.h"
#include "frame/server_module.h"

// Generates the C entry points through which a host obtains class objects, asks whether the module
// may be unloaded, and adds or removes its registration. Each one fetches the module object
// through Instance() and forwards to the method that does the work. The bodies are function try
// blocks, so an exception from building the module object or from the method ends as an HRESULT
// and does not cross the C boundary. MEVO_EXPORT gives the functions unmangled names and default
// visibility, which lets a host look them up by name.
#define MEVO_EXPORT extern "C" __attribute__((visibility("default")))

// Expands to complete function definitions, so it belongs at namespace scope, outside any function
// or class. In each of them std::bad_alloc comes back as E_OUTOFMEMORY and any other exception as
// E_FAIL.
#define MEVO_DEFINE_SERVER_EXPORTS(Module)                                             \
    MEVO_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv)    \
    try {                                                                              \
        return Module::Instance().GetClassObject(rclsid, riid, ppv);                   \
    }                                                                                  \
    MEVO_CATCH_RETURN_HRESULT                                                          \
                                                                                       \
    MEVO_EXPORT HRESULT DllCanUnloadNow()                                              \
    try {                                                                              \
        return Module::Instance().CanUnloadNow();                                      \
    }                                                                                  \
    MEVO_CATCH_RETURN_HRESULT                                                          \
                                                                                       \
    MEVO_EXPORT HRESULT DllRegisterServer()                                            \
    try {                                                                              \
        return Module::Instance().RegisterServer();                                    \
    }                                                                                  \
    MEVO_CATCH_RETURN_HRESULT                                                          \
                                                                                       \
    MEVO_EXPORT HRESULT DllUnregisterServer()                                          \
    try {                                                                              \
        return Module::Instance().UnregisterServer();                                  \
    }                                                                                  \
    MEVO_CATCH_RETURN_HRESULT

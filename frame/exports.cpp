// The four exports of libmevoaudec.so; the rest of the module is hidden.
//
// A process here is a single apartment, so interface pointers are never
// marshaled and the module has no proxy/stub class: the marshaling step that
// DllGetClassObject and DllCanUnloadNow would ask first knows no class and
// never objects to unloading, and registration records the interfaces with
// the type library alone.
#include "frame/com_object.h"
#include "frame/mevoaudec_module.h"

#define MEVO_EXPORT extern "C" __attribute__((visibility("default")))

MEVO_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
try {
    return CMevoAuDecModule::Instance().GetClassObject(rclsid, riid, ppv);
}
MEVO_CATCH_RETURN_HRESULT

MEVO_EXPORT HRESULT DllCanUnloadNow() { return CMevoAuDecModule::Instance().CanUnloadNow(); }

MEVO_EXPORT HRESULT DllRegisterServer()
try {
    return CMevoAuDecModule::Instance().RegisterServer();
}
MEVO_CATCH_RETURN_HRESULT

MEVO_EXPORT HRESULT DllUnregisterServer()
try {
    return CMevoAuDecModule::Instance().UnregisterServer();
}
MEVO_CATCH_RETURN_HRESULT

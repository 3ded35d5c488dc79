// The four exports of libmevocomponents.so; the rest of the module is hidden.
#include "components/components_module.h"
#include "frame/com_object.h"

#define MEVO_EXPORT extern "C" __attribute__((visibility("default")))

MEVO_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
try {
    return CMevoComponentsModule::Instance().GetClassObject(rclsid, riid, ppv);
}
MEVO_CATCH_RETURN_HRESULT

MEVO_EXPORT HRESULT DllCanUnloadNow() { return CMevoComponentsModule::Instance().CanUnloadNow(); }

MEVO_EXPORT HRESULT DllRegisterServer()
try {
    return CMevoComponentsModule::Instance().RegisterServer();
}
MEVO_CATCH_RETURN_HRESULT

MEVO_EXPORT HRESULT DllUnregisterServer()
try {
    return CMevoComponentsModule::Instance().UnregisterServer();
}
MEVO_CATCH_RETURN_HRESULT

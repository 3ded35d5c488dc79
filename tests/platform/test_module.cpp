// A minimal in-process server for the activation tests: one class, its class
// object, and the two exports a module answers through.
#include "test_widget.h"

namespace {
std::atomic<LONG> g_lockCount{0};  // live objects + class-object references + server locks
CTestFactory g_factory(7, g_lockCount, g_lockCount);
}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (rclsid != CLSID_ModuleWidget) return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(riid, ppv);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return g_lockCount == 0 ? S_OK : S_FALSE; }

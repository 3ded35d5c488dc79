// An in-process server whose DllCanUnloadNow activates a class of another
// module, as a module does that releases helpers of its own when asked: the
// question must come without any lock of activation held.
#include "test_widget.h"

namespace {
std::atomic<LONG> g_lockCount{0};
CTestFactory g_factory(9, g_lockCount, g_lockCount);
}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (rclsid != CLSID_ReentrantWidget) return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(riid, ppv);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow()
{
    ComPtr<IClassFactory> helper;
    if (FAILED(CoGetClassObject(CLSID_ModuleWidget, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                reinterpret_cast<void**>(helper.ReleaseAndGetAddressOf()))))
        return S_FALSE;
    return g_lockCount == 0 ? S_OK : S_FALSE;
}

// A minimal in-process server for the activation tests: one class, its class
// object, and the two exports a module answers through.
#include "test_widget.h"

#include <atomic>

namespace {

std::atomic<LONG> g_lockCount{0};  // live objects + class-object references + server locks

class CModuleWidget final : public ITestWidget {
public:
    CModuleWidget() { ++g_lockCount; }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_ITestWidget) return E_NOINTERFACE;
        *ppv = static_cast<ITestWidget*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    STDMETHODIMP_(int) Answer() override { return 7; }

private:
    ~CModuleWidget() { --g_lockCount; }
    std::atomic<ULONG> m_refs{1};
};

class CFactory final : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override
    {
        ++g_lockCount;
        return 2;
    }
    STDMETHODIMP_(ULONG) Release() override
    {
        --g_lockCount;
        return 1;
    }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* widget = new CModuleWidget;
        HRESULT hr = widget->QueryInterface(riid, ppv);
        widget->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL lock) override
    {
        g_lockCount += lock ? 1 : -1;
        return S_OK;
    }
};

CFactory g_factory;

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (rclsid != CLSID_ModuleWidget) return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(riid, ppv);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return g_lockCount == 0 ? S_OK : S_FALSE; }

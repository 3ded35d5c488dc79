// The interface, object and class object the activation tests create, in
// process and from the test module. Objects and class-object references are
// counted in counters the creator names, so a test sees every leak.
#pragma once

#include <mevoaudec/activation.h>
#include <mevoaudec/com_ptr.h>

#include <atomic>

inline constexpr IID IID_ITestWidget = MakeGuid("6f1d2a53-0b7e-4c1e-9a51-3c2d9e0f4a13");
// The class the test module serves.
inline constexpr CLSID CLSID_ModuleWidget = MakeGuid("6f1d2a53-0b7e-4c1e-9a51-3c2d9e0f4a20");
// The class of the module that activates while it is asked to unload.
inline constexpr CLSID CLSID_ReentrantWidget = MakeGuid("6f1d2a53-0b7e-4c1e-9a51-3c2d9e0f4a21");

struct ITestWidget : IUnknown {
    STDMETHOD_(int, Answer)() PURE;

protected:
    ~ITestWidget() = default;
};
MEVO_DECLARE_INTERFACE_ID(ITestWidget, IID_ITestWidget);

class CTestWidget final : public ITestWidget {
public:
    CTestWidget(int answer, std::atomic<LONG>& live) : m_answer(answer), m_live(live) { ++m_live; }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_ITestWidget) {
            *ppv = static_cast<ITestWidget*>(this);
            AddRef();
            return S_OK;
        }
        if (riid == IID_IMarshal && m_marshaler) return m_marshaler->QueryInterface(riid, ppv);
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    STDMETHODIMP_(int) Answer() override { return m_answer; }

    HRESULT AggregateMarshaler() { return CoCreateFreeThreadedMarshaler(this, &m_marshaler); }
    ULONG References() const { return m_refs; }

private:
    ~CTestWidget() { --m_live; }
    int m_answer;
    std::atomic<LONG>& m_live;
    std::atomic<ULONG> m_refs{1};
    ComPtr<IUnknown> m_marshaler;
};

// Lives as long as its creator; its references only count.
class CTestFactory final : public IClassFactory {
public:
    CTestFactory(int answer, std::atomic<LONG>& references, std::atomic<LONG>& objects)
        : m_answer(answer), m_references(references), m_objects(objects)
    {
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_references); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--m_references); }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* widget = new CTestWidget(m_answer, m_objects);
        HRESULT hr = widget->QueryInterface(riid, ppv);
        widget->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL lock) override
    {
        m_references += lock ? 1 : -1;
        return S_OK;
    }

private:
    int m_answer;
    std::atomic<LONG>& m_references;
    std::atomic<LONG>& m_objects;
};

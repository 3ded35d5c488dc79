// The free-threaded marshaler, aggregated on an object: its inner unknown
// answers IUnknown (itself) and IMarshal, whose IUnknown methods go to the
// object's controlling unknown, as aggregation requires.
//
// A process here is one apartment, so no interface pointer is ever marshaled:
// the marshaler only has to exist and answer for its object, and refuses the
// custom-marshaling operations with E_NOTIMPL.
#pragma once

#include <mevoaudec/unknown.h>

#include <atomic>

namespace mevo {

class CFreeThreadedMarshaler final : public IMarshal {
public:
    // A new marshaler whose inner unknown holds one reference; outer null
    // makes the marshaler its own controlling unknown.
    static HRESULT Create(IUnknown* outer, IUnknown** inner);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetUnmarshalClass(REFIID, void*, DWORD, void*, DWORD, CLSID* pCid) override;
    STDMETHODIMP GetMarshalSizeMax(REFIID, void*, DWORD, void*, DWORD, DWORD* pSize) override;
    STDMETHODIMP MarshalInterface(IUnknown*, REFIID, void*, DWORD, void*, DWORD) override;
    STDMETHODIMP UnmarshalInterface(IUnknown*, REFIID, void** ppv) override;
    STDMETHODIMP ReleaseMarshalData(IUnknown*) override;
    STDMETHODIMP DisconnectObject(DWORD) override;

private:
    // The non-delegating unknown that owns the marshaler's lifetime.
    class CInner final : public IUnknown {
    public:
        explicit CInner(CFreeThreadedMarshaler& owner) : m_owner(owner) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;

    private:
        CFreeThreadedMarshaler& m_owner;
        std::atomic<ULONG> m_refCount{1};
    };

    explicit CFreeThreadedMarshaler(IUnknown* outer) : m_inner(*this), m_outer(outer ? outer : &m_inner) {}
    ~CFreeThreadedMarshaler() = default;

    CInner m_inner;
    IUnknown* m_outer;  // not a counted reference: the outer owns us
};

}  // namespace mevo

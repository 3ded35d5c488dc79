// The frame every COM class of a module is built on.
//
// A class T derives from CComObjectRoot and its interfaces, and names:
//   using ModuleType = ...;                // a type with static CModuleBase& Instance()
//   using Interfaces = InterfaceList<...>; // every interface QueryInterface answers besides IUnknown
// and optionally
//   HRESULT FinalConstruct();              // runs with the reference count held at one
//   void FinalRelease();                   // runs when the last reference goes
//   HRESULT QueryInterfaceExtra(REFIID, void**);  // for interfaces served by others (IMarshal)
// CComObject<T> supplies IUnknown; CreateComObject<T> is the creation rule.
#pragma once

#include <mevoaudec/activation.h>
#include <mevoaudec/com_ptr.h>

#include "frame/module_base.h"

#include <atomic>
#include <mutex>
#include <new>

// The body every method of an interface ends in: no exception crosses it.
#define MEVO_CATCH_RETURN_HRESULT   \
    catch (const std::bad_alloc&) { \
        return E_OUTOFMEMORY;       \
    }                               \
    catch (...) {                   \
        return E_FAIL;              \
    }

namespace mevo {

template <class... I>
struct InterfaceList {};

class CComObjectRoot {
public:
    // The object's own recursive lock, for classes that guard their state.
    std::recursive_mutex& ObjectLock() { return m_objectLock; }

    HRESULT FinalConstruct() { return S_OK; }
    void FinalRelease() {}
    HRESULT QueryInterfaceExtra(REFIID, void**) { return E_NOINTERFACE; }

protected:
    CComObjectRoot() = default;
    ~CComObjectRoot() = default;
    std::atomic<ULONG> m_refCount{0};

private:
    std::recursive_mutex m_objectLock;
};

namespace detail {
template <class T, class First, class... Rest>
HRESULT QueryInterfaceOf(T* self, REFIID riid, void** ppv, InterfaceList<First, Rest...>)
{
    // IUnknown is the identity: always the first interface's base.
    if (riid == IID_IUnknown) {
        *ppv = static_cast<IUnknown*>(static_cast<First*>(self));
        return S_OK;
    }
    auto match = [&]<class I>() {
        if (!*ppv && riid == uuidof<I>()) *ppv = static_cast<I*>(self);
    };
    match.template operator()<First>();
    (match.template operator()<Rest>(), ...);
    return *ppv ? S_OK : E_NOINTERFACE;
}

// One count of the module's lock for as long as an object exists. As the
// first base of the object it is taken before any member is built and given
// back after the last one is destroyed, so the module cannot be unloaded
// while a destructor of the object still runs in it.
template <class Module>
class CModuleLockHolder {
protected:
    CModuleLockHolder() { Module::Instance().Lock(); }
    ~CModuleLockHolder() { Module::Instance().Unlock(); }
};

}  // namespace detail

template <class T>
class CComObject final : private detail::CModuleLockHolder<typename T::ModuleType>, public T {
public:

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        HRESULT hr = detail::QueryInterfaceOf(static_cast<T*>(this), riid, ppv, typename T::Interfaces{});
        if (hr == E_NOINTERFACE) return T::QueryInterfaceExtra(riid, ppv);
        AddRef();
        return hr;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++this->m_refCount; }
    STDMETHODIMP_(ULONG) Release() override
    {
        ULONG left = --this->m_refCount;
        if (left == 0) {
            // References the final release hands out and takes back while it
            // runs must not bring the count to zero a second time.
            this->m_refCount = kDestroying;
            try {
                T::FinalRelease();
            } catch (...) {
                // A release has no one to report to; the object goes regardless.
            }
            delete this;
        }
        return left;
    }

private:
    static constexpr ULONG kDestroying = 1u << 30;

    ~CComObject() = default;
};

// Creation with a null outer unknown: construct, run the final construction
// with one reference held, answer the asked interface; no object is left on
// any failure.
template <class T>
HRESULT CreateComObject(IUnknown* pUnkOuter, REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (pUnkOuter) return CLASS_E_NOAGGREGATION;
    CComObject<T>* object;
    try {
        object = new CComObject<T>();  // a member that cannot be had leaves nothing behind
    }
    MEVO_CATCH_RETURN_HRESULT
    object->AddRef();
    HRESULT hr = [object]() -> HRESULT {
        try {
            return object->FinalConstruct();
        }
        MEVO_CATCH_RETURN_HRESULT
    }();
    if (SUCCEEDED(hr)) hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}

// Objects with an aggregated free-threaded marshaler hold its inner unknown
// and hand IMarshal requests to it.
class CFreeThreadedMarshalerHolder {
public:
    HRESULT Create(IUnknown* controllingUnknown)
    {
        return CoCreateFreeThreadedMarshaler(controllingUnknown, m_inner.ReleaseAndGetAddressOf());
    }
    HRESULT QueryMarshal(REFIID riid, void** ppv)
    {
        if (riid != IID_IMarshal || !m_inner) return E_NOINTERFACE;
        return m_inner->QueryInterface(riid, ppv);
    }

private:
    ComPtr<IUnknown> m_inner;
};

}  // namespace mevo

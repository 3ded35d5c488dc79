/*
 * Hands object creation to the stored creator and turns changes of the reference count into locks
 * on the module, so the module counts as in use while a client holds the factory.
 */
#include "frame/class_factory.h"

namespace mevo {

STDMETHODIMP CClassFactory::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CClassFactory::AddRef()
{
    ULONG count = ++m_refCount;
    if (count == 2) m_module.Lock();
    return count;
}

STDMETHODIMP_(ULONG) CClassFactory::Release()
{
    ULONG count = --m_refCount;
    // The drop from 1 to 0 gives back no lock, because the starting reference never took one.
    if (count == 1) m_module.Unlock();
    if (count == 0) delete this;
    return count;
}

STDMETHODIMP CClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv)
{
    return m_create(pUnkOuter, riid, ppv);
}

STDMETHODIMP CClassFactory::LockServer(BOOL fLock)
{
    if (fLock)
        m_module.Lock();
    else
        m_module.Unlock();
    return S_OK;
}

}  // namespace mevo

/*
 * Implements an aggregated COM object with two identities. The inner unknown, handed out by
 * Create, counts its own references and destroys the marshaler at zero; the IMarshal side forwards
 * its IUnknown calls to m_outer, which is the inner unknown itself when no outer was given. The
 * marshaling operations answer E_NOTIMPL and clear the outputs they have.
 */
#include "platform/free_threaded_marshaler.h"

#include <mevoaudec/activation.h>

#include <new>

namespace mevo {

HRESULT CFreeThreadedMarshaler::Create(IUnknown* outer, IUnknown** inner)
{
    if (!inner) return E_POINTER;
    *inner = nullptr;
    auto* marshaler = new (std::nothrow) CFreeThreadedMarshaler(outer);
    if (!marshaler) return E_OUTOFMEMORY;
    *inner = &marshaler->m_inner;
    return S_OK;
}

STDMETHODIMP CFreeThreadedMarshaler::CInner::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    IUnknown* answer = nullptr;
    if (riid == IID_IUnknown)
        answer = this;
    else if (riid == IID_IMarshal)
        answer = &m_owner;
    else
        return E_NOINTERFACE;
    // Called through answer, so an IMarshal pointer counts on the controlling unknown and an
    // IUnknown pointer on m_refCount.
    answer->AddRef();
    *ppv = answer;
    return S_OK;
}

STDMETHODIMP_(ULONG) CFreeThreadedMarshaler::CInner::AddRef() { return ++m_refCount; }

STDMETHODIMP_(ULONG) CFreeThreadedMarshaler::CInner::Release()
{
    ULONG left = --m_refCount;
    // m_inner is a member of m_owner, so this destroys the current object and its counter too; the
    // result has to come from the local copy.
    if (left == 0) delete &m_owner;
    return left;
}

STDMETHODIMP CFreeThreadedMarshaler::QueryInterface(REFIID riid, void** ppv) { return m_outer->QueryInterface(riid, ppv); }
STDMETHODIMP_(ULONG) CFreeThreadedMarshaler::AddRef() { return m_outer->AddRef(); }
STDMETHODIMP_(ULONG) CFreeThreadedMarshaler::Release() { return m_outer->Release(); }

STDMETHODIMP CFreeThreadedMarshaler::GetUnmarshalClass(REFIID, void*, DWORD, void*, DWORD, CLSID* pCid)
{
    if (pCid) *pCid = GUID_NULL;
    return E_NOTIMPL;
}

STDMETHODIMP CFreeThreadedMarshaler::GetMarshalSizeMax(REFIID, void*, DWORD, void*, DWORD, DWORD* pSize)
{
    if (pSize) *pSize = 0;
    return E_NOTIMPL;
}

STDMETHODIMP CFreeThreadedMarshaler::MarshalInterface(IUnknown*, REFIID, void*, DWORD, void*, DWORD) { return E_NOTIMPL; }

STDMETHODIMP CFreeThreadedMarshaler::UnmarshalInterface(IUnknown*, REFIID, void** ppv)
{
    if (ppv) *ppv = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CFreeThreadedMarshaler::ReleaseMarshalData(IUnknown*) { return E_NOTIMPL; }
STDMETHODIMP CFreeThreadedMarshaler::DisconnectObject(DWORD) { return E_NOTIMPL; }

}  // namespace mevo

extern "C" HRESULT CoCreateFreeThreadedMarshaler(IUnknown* punkOuter, IUnknown** ppunkMarshal)
{
    return mevo::CFreeThreadedMarshaler::Create(punkOuter, ppunkMarshal);
}

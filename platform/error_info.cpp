// The error object and the per-thread slot that holds the current one.
#include <mevoaudec/bstr.h>
#include <mevoaudec/com_ptr.h>
#include <mevoaudec/error_info.h>

#include <atomic>
#include <new>
#include <string>

namespace {

// One object serves both sides: a creator fills it through ICreateErrorInfo, then a reader queries
// for IErrorInfo. Both interfaces share one reference count and the same fields.
class CErrorInfo final : public IErrorInfo, public ICreateErrorInfo {
public:
    // IUnknown, shared by both interfaces; IErrorInfo is the identity.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // IUnknown must give the same pointer whichever interface is asked, since COM compares
        // identity by it. The casts matter because the two bases sit at different addresses.
        if (riid == IID_IUnknown || riid == IID_IErrorInfo)
            *ppv = static_cast<IErrorInfo*>(this);
        else if (riid == IID_ICreateErrorInfo)
            *ppv = static_cast<ICreateErrorInfo*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refCount; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The count is kept in a local because the member is gone after the delete. The atomic
        // decrement lets just one thread see zero.
        ULONG left = --m_refCount;
        if (left == 0) delete this;
        return left;
    }

    STDMETHODIMP GetGUID(GUID* pGUID) override
    {
        if (!pGUID) return E_POINTER;
        *pGUID = m_guid;
        return S_OK;
    }
    STDMETHODIMP GetSource(BSTR* pBstrSource) override { return Copy(m_source, pBstrSource); }
    STDMETHODIMP GetDescription(BSTR* pBstrDescription) override { return Copy(m_description, pBstrDescription); }
    STDMETHODIMP GetHelpFile(BSTR* pBstrHelpFile) override { return Copy(m_helpFile, pBstrHelpFile); }
    STDMETHODIMP GetHelpContext(DWORD* pdwHelpContext) override
    {
        if (!pdwHelpContext) return E_POINTER;
        *pdwHelpContext = m_helpContext;
        return S_OK;
    }

    STDMETHODIMP SetGUID(REFGUID rguid) override
    {
        m_guid = rguid;
        return S_OK;
    }
    STDMETHODIMP SetSource(LPOLESTR szSource) override { return Keep(szSource, m_source); }
    STDMETHODIMP SetDescription(LPOLESTR szDescription) override { return Keep(szDescription, m_description); }
    STDMETHODIMP SetHelpFile(LPOLESTR szHelpFile) override { return Keep(szHelpFile, m_helpFile); }
    STDMETHODIMP SetHelpContext(DWORD dwHelpContext) override
    {
        m_helpContext = dwHelpContext;
        return S_OK;
    }

private:
    // Private, so outside code cannot delete the object or put it on the stack; it ends through
    // Release.
    ~CErrorInfo() = default;

    // Gives the caller a fresh BSTR to free, so later setter calls do not alter text already
    // handed out.
    static HRESULT Copy(const std::u16string& text, BSTR* out)
    {
        if (!out) return E_POINTER;
        *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    // A null string is the empty one.
    static HRESULT Keep(LPCOLESTR text, std::u16string& into)
    {
        try {
            // Copies up to the first null character, so the caller may free its string afterwards.
            into = text ? text : u"";
            return S_OK;
        } catch (const std::bad_alloc&) {
            // Turned into an HRESULT, since an exception must not cross a COM method.
            return E_OUTOFMEMORY;
        }
    }

    // Starts at one: that reference belongs to whoever created the object, so CreateErrorInfo
    // calls no AddRef.
    std::atomic<ULONG> m_refCount{1};
    GUID m_guid = GUID_NULL;
    std::u16string m_source;
    std::u16string m_description;
    std::u16string m_helpFile;
    DWORD m_helpContext = 0;
};

// Released when the thread ends.
thread_local ComPtr<IErrorInfo> t_current;

}  // namespace

extern "C" {

HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo)
{
    if (!pperrinfo) return E_POINTER;
    // The nothrow form yields null instead of throwing, and the conversion to the interface
    // pointer keeps null as null.
    auto* info = new (std::nothrow) CErrorInfo();
    *pperrinfo = info;
    return info ? S_OK : E_OUTOFMEMORY;
}

HRESULT SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo)
{
    if (dwReserved != 0) return E_INVALIDARG;
    // Replaces this thread's current object, releasing the slot's hold on the earlier one. Passing
    // null empties the slot.
    t_current = ComPtr<IErrorInfo>(perrinfo);
    return S_OK;
}

HRESULT GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo)
{
    if (!pperrinfo) return E_POINTER;
    *pperrinfo = nullptr;
    if (dwReserved != 0) return E_INVALIDARG;
    *pperrinfo = t_current.Detach();
    return *pperrinfo ? S_OK : S_FALSE;
}

}  // extern "C"

// Error objects: a failing method may leave a description of why beside its
// HRESULT. Each thread has one current error object; SetErrorInfo replaces
// it and GetErrorInfo hands it over and clears it. A caller asks an object's
// ISupportErrorInfo first: the current error object belongs to a failed call
// only on an interface the object says it reports on.
#pragma once

#include <mevoaudec/unknown.h>

inline constexpr IID IID_IErrorInfo = MakeGuid("1cf2b120-547d-101b-8e65-08002b2bd119");
inline constexpr IID IID_ICreateErrorInfo = MakeGuid("22f03340-547d-101b-8e65-08002b2bd119");
inline constexpr IID IID_ISupportErrorInfo = MakeGuid("df0b3d60-548f-101b-8e65-08002b2bd119");

// What went wrong: every out-string is a new BSTR the caller frees.
struct IErrorInfo : IUnknown {
    // The interface that reported the error.
    STDMETHOD(GetGUID)(GUID* pGUID) PURE;
    // Who reported it, by program identifier.
    STDMETHOD(GetSource)(BSTR* pBstrSource) PURE;
    STDMETHOD(GetDescription)(BSTR* pBstrDescription) PURE;
    STDMETHOD(GetHelpFile)(BSTR* pBstrHelpFile) PURE;
    STDMETHOD(GetHelpContext)(DWORD* pdwHelpContext) PURE;

protected:
    ~IErrorInfo() = default;
};
MEVO_DECLARE_INTERFACE_ID(IErrorInfo, IID_IErrorInfo);

// Fills an error object made by CreateErrorInfo; the strings are copied.
struct ICreateErrorInfo : IUnknown {
    STDMETHOD(SetGUID)(REFGUID rguid) PURE;
    STDMETHOD(SetSource)(LPOLESTR szSource) PURE;
    STDMETHOD(SetDescription)(LPOLESTR szDescription) PURE;
    STDMETHOD(SetHelpFile)(LPOLESTR szHelpFile) PURE;
    STDMETHOD(SetHelpContext)(DWORD dwHelpContext) PURE;

protected:
    ~ICreateErrorInfo() = default;
};
MEVO_DECLARE_INTERFACE_ID(ICreateErrorInfo, IID_ICreateErrorInfo);

// S_OK when failures of the interface riid leave an error object.
struct ISupportErrorInfo : IUnknown {
    STDMETHOD(InterfaceSupportsErrorInfo)(REFIID riid) PURE;

protected:
    ~ISupportErrorInfo() = default;
};
MEVO_DECLARE_INTERFACE_ID(ISupportErrorInfo, IID_ISupportErrorInfo);

extern "C" {
// A new, empty error object; it answers ICreateErrorInfo and IErrorInfo.
HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo);
// Makes perrinfo (null clears) the calling thread's error object, with a
// reference of its own. dwReserved must be 0.
HRESULT SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo);
// Hands the calling thread's error object to the caller and clears it;
// S_FALSE with *pperrinfo null when there is none.
HRESULT GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo);
}

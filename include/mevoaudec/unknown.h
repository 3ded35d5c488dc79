// IUnknown and the base interfaces of the component runtime. Interfaces are
// abstract classes whose virtual methods are their slots, in declaration
// order; none has a virtual destructor (it would add slots), objects delete
// themselves in Release.
#pragma once

#include <mevoaudec/guid.h>
#include <mevoaudec/types.h>

#include <type_traits>

#define STDMETHODCALLTYPE
#define STDMETHOD(name) virtual HRESULT STDMETHODCALLTYPE name
#define STDMETHOD_(type, name) virtual type STDMETHODCALLTYPE name
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define PURE = 0

namespace mevo {
// The interface identifier of an interface type, named at compile time;
// specialised by MEVO_DECLARE_INTERFACE_ID next to each interface.
template <class Interface>
struct InterfaceId;
}  // namespace mevo

#define MEVO_DECLARE_INTERFACE_ID(Interface, iid)            \
    template <>                                              \
    struct mevo::InterfaceId<Interface> {                    \
        static constexpr const IID& value = iid;             \
    }

// __uuidof(T) of the platform.
template <class Interface>
constexpr const IID& uuidof() { return mevo::InterfaceId<Interface>::value; }

// IID_PPV_ARGS(&p): the identifier of p's type and p as an out-pointer.
#define IID_PPV_ARGS(pp) uuidof<std::remove_pointer_t<std::remove_reference_t<decltype(*(pp))>>>(), \
                         reinterpret_cast<void**>(pp)

inline constexpr IID IID_IUnknown = MakeGuid("00000000-0000-0000-c000-000000000046");
inline constexpr IID IID_IClassFactory = MakeGuid("00000001-0000-0000-c000-000000000046");
inline constexpr IID IID_IMarshal = MakeGuid("00000003-0000-0000-c000-000000000046");

struct IUnknown {
    STDMETHOD(QueryInterface)(REFIID riid, void** ppvObject) PURE;
    STDMETHOD_(ULONG, AddRef)() PURE;
    STDMETHOD_(ULONG, Release)() PURE;

    template <class Q>
    HRESULT QueryInterface(Q** pp) { return QueryInterface(uuidof<Q>(), reinterpret_cast<void**>(pp)); }

protected:
    ~IUnknown() = default;
};
MEVO_DECLARE_INTERFACE_ID(IUnknown, IID_IUnknown);

struct IClassFactory : IUnknown {
    STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) PURE;
    STDMETHOD(LockServer)(BOOL fLock) PURE;

protected:
    ~IClassFactory() = default;
};
MEVO_DECLARE_INTERFACE_ID(IClassFactory, IID_IClassFactory);

// Standard marshaling. There is one apartment per process here, so the
// free-threaded marshaler only has to exist and answer for its object; its
// custom-marshaling operations are refused.
struct IMarshal : IUnknown {
    STDMETHOD(GetUnmarshalClass)(REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext,
                                 DWORD mshlflags, CLSID* pCid) PURE;
    STDMETHOD(GetMarshalSizeMax)(REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext,
                                 DWORD mshlflags, DWORD* pSize) PURE;
    STDMETHOD(MarshalInterface)(IUnknown* pStm, REFIID riid, void* pv, DWORD dwDestContext,
                                void* pvDestContext, DWORD mshlflags) PURE;
    STDMETHOD(UnmarshalInterface)(IUnknown* pStm, REFIID riid, void** ppv) PURE;
    STDMETHOD(ReleaseMarshalData)(IUnknown* pStm) PURE;
    STDMETHOD(DisconnectObject)(DWORD dwReserved) PURE;

protected:
    ~IMarshal() = default;
};
MEVO_DECLARE_INTERFACE_ID(IMarshal, IID_IMarshal);

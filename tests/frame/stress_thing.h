// The class of the stress module: objects whose destruction runs code and
// touches memory of the module, so an unload during it would be seen.
#pragma once

#include <mevoaudec/unknown.h>

inline constexpr IID IID_IStressThing = MakeGuid("3c9e7a10-5b2d-4f61-8e04-d1a6b7c8e9f0");
inline constexpr CLSID CLSID_StressThing = MakeGuid("3c9e7a10-5b2d-4f61-8e04-d1a6b7c8e9f1");

struct IStressThing : IUnknown {
    // The sum of the object's numbers.
    STDMETHOD(Sum)(LONG* pnSum) PURE;

protected:
    ~IStressThing() = default;
};
MEVO_DECLARE_INTERFACE_ID(IStressThing, IID_IStressThing);

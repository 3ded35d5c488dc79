// The interface the activation tests create objects of, in process and from
// the test module.
#pragma once

#include <mevoaudec/unknown.h>

inline constexpr IID IID_ITestWidget = MakeGuid("6f1d2a53-0b7e-4c1e-9a51-3c2d9e0f4a13");
// The class the test module serves.
inline constexpr CLSID CLSID_ModuleWidget = MakeGuid("6f1d2a53-0b7e-4c1e-9a51-3c2d9e0f4a20");

struct ITestWidget : IUnknown {
    STDMETHOD_(int, Answer)() PURE;

protected:
    ~ITestWidget() = default;
};
MEVO_DECLARE_INTERFACE_ID(ITestWidget, IID_ITestWidget);

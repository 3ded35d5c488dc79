// ISupportErrorInfo for a class whose failures on the interfaces I... leave
// an error object (ReportError). The class derives from it and lists
// ISupportErrorInfo among its Interfaces.
#pragma once

#include <mevoaudec/error_info.h>

namespace mevo {

template <class... I>
class CSupportErrorInfo : public ISupportErrorInfo {
public:
    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID riid) override
    {
        return ((riid == uuidof<I>()) || ...) ? S_OK : S_FALSE;
    }

protected:
    ~CSupportErrorInfo() = default;
};

}  // namespace mevo

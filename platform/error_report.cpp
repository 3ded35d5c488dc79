/*
 * Packs a failure's interface id, description and source into a COM error object and makes it the
 * calling thread's current one; hr comes back unchanged on each path.
 */
#include "platform/error_report.h"

#include <mevoaudec/bstr.h>
#include <mevoaudec/com_ptr.h>

#include <new>
#include <string>

namespace mevo {

HRESULT ReportError(HRESULT hr, REFIID iid, std::string_view description, std::string_view source)
{
    try {
        std::u16string text = Utf8ToUtf16(description);
        std::u16string from = Utf8ToUtf16(source);
        ComPtr<ICreateErrorInfo> create;
        ComPtr<IErrorInfo> info;
        // The chain stops at the first failing step, so SetErrorInfo sees a completely filled
        // object.
        if (FAILED(CreateErrorInfo(&create)) || FAILED(create->SetGUID(iid)) ||
            FAILED(create->SetDescription(text.data())) || FAILED(create->SetSource(from.data())) ||
            FAILED(create.As(info)))
            return hr;
        SetErrorInfo(0, info.Get());
    } catch (const std::bad_alloc&) {
        // The result matters more than its explanation.
    }
    return hr;
}

}  // namespace mevo

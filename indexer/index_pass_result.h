// How the last indexing pass of one of this module's indexers ended. A
// private interface: outside the type library, answered only by the
// indexers of this module, for the module's own tools and tests; hosts poll
// GetProgress.
#pragma once

#include <mevoaudec/unknown.h>

inline constexpr IID IID_IMevoIndexPassResult = MakeGuid("b32de249-d0b2-438a-ac3f-2e423e06b7ab");

struct IMevoIndexPassResult : IUnknown {
    // S_OK the index is written; S_FALSE the pass had no index path;
    // E_PENDING a pass is busy or none has run; E_ABORT it was cancelled;
    // HRESULT_FROM_WIN32(ERROR_INVALID_DATA) no frames;
    // HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED) no frames, the audio being
    // free-format;
    // HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE) a source of 4 GiB or more;
    // HRESULT_FROM_WIN32(ERROR_READ_FAULT) a read failed (a cut source
    // too); HRESULT_FROM_WIN32(ERROR_FILE_INVALID) the source changed or was
    // replaced during the pass; the Win32 error of examining the source when
    // it went (ERROR_FILE_NOT_FOUND when deleted); else the index writer's
    // failure.
    STDMETHOD(GetLastPassResult)(HRESULT* phr) PURE;

protected:
    ~IMevoIndexPassResult() = default;
};
MEVO_DECLARE_INTERFACE_ID(IMevoIndexPassResult, IID_IMevoIndexPassResult);

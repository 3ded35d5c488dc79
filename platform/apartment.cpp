// There is one apartment per process: initialisation only keeps the calling
// thread's count, so every CoInitializeEx is matched by one CoUninitialize.
#include <mevoaudec/activation.h>

namespace {
thread_local unsigned t_initCount = 0;
}

extern "C" {

HRESULT CoInitializeEx(void*, DWORD) { return t_initCount++ == 0 ? S_OK : S_FALSE; }

HRESULT CoInitialize(void* pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize()
{
    if (t_initCount > 0) --t_initCount;
}

}  // extern "C"

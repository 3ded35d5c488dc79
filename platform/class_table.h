// The process-wide table of class objects that modules registered in-process.
#pragma once

#include <mevoaudec/com_ptr.h>

#include <mutex>
#include <vector>

namespace mevo {

class CClassTable {
public:
    static CClassTable& Instance();

    // Holds a reference to classObject until Revoke; cookie is nonzero.
    HRESULT Register(REFCLSID clsid, IUnknown* classObject, DWORD& cookie);
    HRESULT Revoke(DWORD cookie);
    // The most recent registration for clsid, or null.
    ComPtr<IUnknown> Find(REFCLSID clsid);

private:
    struct SEntry {
        CLSID clsid;
        ComPtr<IUnknown> classObject;
        DWORD cookie;
    };

    std::mutex m_mutex;
    std::vector<SEntry> m_entries;
    DWORD m_nextCookie = 1;
};

}  // namespace mevo

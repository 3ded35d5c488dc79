#include "platform/class_table.h"

#include <algorithm>

namespace mevo {

CClassTable& CClassTable::Instance()
{
    // Never destroyed: at exit the class objects still registered may belong
    // to modules whose own statics are gone, so they are not released then.
    static CClassTable* table = new CClassTable;
    return *table;
}

HRESULT CClassTable::Register(REFCLSID clsid, IUnknown* classObject, DWORD& cookie)
{
    ComPtr<IUnknown> held(classObject);
    std::lock_guard lock(m_mutex);
    cookie = m_nextCookie++;
    if (m_nextCookie == 0) m_nextCookie = 1;
    m_entries.push_back({clsid, std::move(held), cookie});
    return S_OK;
}

HRESULT CClassTable::Revoke(DWORD cookie)
{
    ComPtr<IUnknown> released;  // let go outside the lock: Release may call back in
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const SEntry& e) { return e.cookie == cookie; });
        if (it == m_entries.end()) return CO_E_OBJNOTREG;
        released = std::move(it->classObject);
        m_entries.erase(it);
    }
    return S_OK;
}

ComPtr<IUnknown> CClassTable::Find(REFCLSID clsid)
{
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_entries.rbegin(), m_entries.rend(), [&](const SEntry& e) { return e.clsid == clsid; });
    return it == m_entries.rend() ? nullptr : it->classObject;
}

}  // namespace mevo

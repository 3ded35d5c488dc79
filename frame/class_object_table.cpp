/*
 * Finds the table row of a class identifier and builds that row's factory on demand, which later
 * requests then share.
 */
#include "frame/class_object_table.h"

#include <new>

namespace mevo {

CClassObjectTable::CClassObjectTable(std::span<const SClassDescription> classes, CModuleBase& module)
    : m_classes(classes), m_module(module), m_objects(classes.size(), nullptr)
{
}

CClassObjectTable::~CClassObjectTable()
{
    // Gives back the table's own reference; a row that was never asked for is still null.
    for (CClassFactory* object : m_objects)
        if (object) object->Release();
}

HRESULT CClassObjectTable::GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    for (std::size_t row = 0; row < m_classes.size(); ++row) {
        if (m_classes[row].clsid != rclsid) continue;
        CClassFactory* object;
        {
            // The check and the store share one lock, so two simultaneous first requests cannot
            // each build a factory for the row.
            std::lock_guard lock(m_module.ModuleLock());
            // A failed allocation leaves the row null, so a later request tries again.
            if (!m_objects[row]) m_objects[row] = new (std::nothrow) CClassFactory(m_classes[row].create, m_module);
            object = m_objects[row];
        }
        return object ? object->QueryInterface(riid, ppv) : E_OUTOFMEMORY;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace mevo

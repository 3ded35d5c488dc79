// The class objects of a module, one per row of its class table, each made
// under the module lock on its first request and kept until the table (the
// module) goes.
#pragma once

#include "frame/class_description.h"
#include "frame/class_factory.h"
#include "frame/module_base.h"

#include <span>
#include <vector>

namespace mevo {

class CClassObjectTable {
public:
    CClassObjectTable(std::span<const SClassDescription> classes, CModuleBase& module);
    ~CClassObjectTable();
    CClassObjectTable(const CClassObjectTable&) = delete;
    CClassObjectTable& operator=(const CClassObjectTable&) = delete;

    // The class object's QueryInterface(riid, ppv); CLASS_E_CLASSNOTAVAILABLE
    // with *ppv null for a class that is not in the table.
    HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);

private:
    std::span<const SClassDescription> m_classes;
    CModuleBase& m_module;
    std::vector<CClassFactory*> m_objects;  // by row; null until first asked for
};

}  // namespace mevo

// The class object of one class: creates objects through the class's creator
// and locks its module while a client holds it.
#pragma once

#include "frame/class_description.h"
#include "frame/module_base.h"

#include <atomic>

namespace mevo {

class CClassFactory final : public IClassFactory {
public:
    // Starts with one reference, the module's own, kept until the module
    // terminates; references beyond it are clients'.
    CClassFactory(Creator create, CModuleBase& module) : m_create(create), m_module(module) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    // A client's first reference (count 1 -> 2) locks the module; its last
    // (2 -> 1) unlocks it.
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override;
    STDMETHODIMP LockServer(BOOL fLock) override;

private:
    ~CClassFactory() = default;

    Creator m_create;
    CModuleBase& m_module;
    std::atomic<ULONG> m_refCount{1};
};

}  // namespace mevo

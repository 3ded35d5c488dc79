// The lock count and module lock every component module keeps. One object
// per loaded module; the objects and class objects of that module count on it.
#pragma once

#include <mevoaudec/types.h>

#include <atomic>
#include <mutex>

namespace mevo {

class CModuleBase {
public:
    CModuleBase() = default;
    CModuleBase(const CModuleBase&) = delete;
    CModuleBase& operator=(const CModuleBase&) = delete;

    LONG Lock() { return ++m_lockCount; }
    LONG Unlock() { return --m_lockCount; }
    LONG LockCount() const { return m_lockCount.load(); }
    // Guards the module's own lists (the class objects).
    std::mutex& ModuleLock() { return m_moduleLock; }

private:
    std::atomic<LONG> m_lockCount{0};  // live objects + LockServer(TRUE) + held class objects
    std::mutex m_moduleLock;
};

}  // namespace mevo

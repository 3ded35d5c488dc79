// A test binary that links allocation_hook.cpp replaces the global operator
// new and delete. While a CAllocationHook lives, the allocations are
// counted and measured, and the one numbered nFailAt (from 1; 0: none)
// throws std::bad_alloc, as a full heap would.
#pragma once

#include <cstddef>

namespace mevo::test {

class CAllocationHook {
public:
    explicit CAllocationHook(long nFailAt);
    ~CAllocationHook() { Disarm(); }
    CAllocationHook(const CAllocationHook&) = delete;
    CAllocationHook& operator=(const CAllocationHook&) = delete;

    // Stops counting and failing; the figures stay.
    void Disarm();
    // The allocation numbered nFailAt was reached and refused.
    bool Failed() const;
    std::size_t LargestBytes() const;
    std::size_t TotalBytes() const;
};

}  // namespace mevo::test

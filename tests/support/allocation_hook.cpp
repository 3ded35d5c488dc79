/*
 * Replaces the global operator new and delete so that a test can count allocations and make a
 * chosen one fail. The replaced forms of new meet in Allocate, which consults a single global
 * state. Constructing a CAllocationHook resets and arms that state; Disarm stops the counting but
 * leaves the figures readable.
 */
#include "tests/support/allocation_hook.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

// One hook at a time, on the test's own thread.
struct SHookState {
    bool bArmed = false;
    long nCount = 0;
    // Counts from 1; the default 0 matches no allocation, because the count is raised before the
    // comparison.
    long nFailAt = 0;
    bool bFailed = false;
    std::size_t nLargest = 0;
    std::size_t nTotal = 0;
};
SHookState g_hook;

void* Allocate(std::size_t nBytes, std::size_t nAlign)
{
    if (g_hook.bArmed) {
        ++g_hook.nCount;
        // With nFailAt at 3, two allocations pass, the third throws and the fourth passes again.
        // The failed request is left out of the byte figures.
        if (g_hook.nCount == g_hook.nFailAt) {
            g_hook.bFailed = true;
            throw std::bad_alloc();
        }
        g_hook.nLargest = std::max(g_hook.nLargest, nBytes);
        g_hook.nTotal += nBytes;
    }
    // malloc(0) may return null, which would look like a failure below.
    const std::size_t size = std::max<std::size_t>(nBytes, 1);
    // The aligned size is rounded up to a multiple of the alignment: 100 bytes at 64 become 128.
    void* p = nAlign <= alignof(std::max_align_t) ? std::malloc(size)
                                                  : std::aligned_alloc(nAlign, (size + nAlign - 1) / nAlign * nAlign);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(std::size_t n) { return Allocate(n, 0); }
void* operator new[](std::size_t n) { return Allocate(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return Allocate(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return Allocate(n, static_cast<std::size_t>(a)); }
// An injected failure and a real one both reach the caller as null.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
try {
    return Allocate(n, 0);
} catch (...) {
    return nullptr;
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
try {
    return Allocate(n, 0);
} catch (...) {
    return nullptr;
}
// Memory from malloc and from aligned_alloc is released by free alike, so these forms ignore size
// and alignment.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace mevo::test {

CAllocationHook::CAllocationHook(long nFailAt) { g_hook = {true, 0, nFailAt, false, 0, 0}; }
void CAllocationHook::Disarm() { g_hook.bArmed = false; }
bool CAllocationHook::Failed() const { return g_hook.bFailed; }
std::size_t CAllocationHook::LargestBytes() const { return g_hook.nLargest; }
std::size_t CAllocationHook::TotalBytes() const { return g_hook.nTotal; }

}  // namespace mevo::test

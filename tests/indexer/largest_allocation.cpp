/*
 * Replaces the global operator new and delete for the whole program and records the largest
 * request while watching is on. The counters are shared globals, so a new watcher resets the
 * maximum and two must not overlap.
 */
#include "tests/indexer/largest_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_watching{false};
std::atomic<std::size_t> g_largest{0};

}  // namespace

void* operator new(std::size_t size)
{
    if (g_watching.load(std::memory_order_relaxed)) {
        std::size_t seen = g_largest.load(std::memory_order_relaxed);
        // A failed exchange reloads seen, so the loop ends once this size is stored or another
        // thread has stored one at least as large.
        while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
        }
    }
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace mevo::test {

CLargestAllocation::CLargestAllocation()
{
    g_largest = 0;
    g_watching = true;
}

CLargestAllocation::~CLargestAllocation() { g_watching = false; }

std::size_t CLargestAllocation::Bytes() const { return g_largest; }

}  // namespace mevo::test

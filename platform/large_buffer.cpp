/*
 * Owns a block of raw bytes that is aligned and hinted for huge pages once it is large enough, and
 * passes it on by move.
 */
#include "platform/large_buffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>
#include <utility>

namespace mevo {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

CLargeBuffer::CLargeBuffer(std::size_t capacity) : m_capacity(capacity)
{
    if (capacity == 0) return;
    if (capacity < kHugePage) {
        m_data = static_cast<BYTE*>(::operator new(capacity));
        return;
    }
    m_data = static_cast<BYTE*>(::operator new(capacity, std::align_val_t{kHugePage}));
    // Rounded down to whole huge pages: 5 MiB gives 4 MiB, and the tail goes without the hint.
    m_hinted = capacity / kHugePage * kHugePage;
    ::madvise(m_data, m_hinted, MADV_HUGEPAGE);  // a hint: without it, ordinary pages
}

CLargeBuffer::~CLargeBuffer()
{
    if (!m_data) return;
    // m_hinted is nonzero exactly when the aligned operator new was used, and the delete has to
    // match it.
    if (m_hinted)
        ::operator delete(m_data, std::align_val_t{kHugePage});
    else
        ::operator delete(m_data);
}

CLargeBuffer::CLargeBuffer(CLargeBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_capacity(std::exchange(other.m_capacity, 0)),
      m_hinted(std::exchange(other.m_hinted, 0))
{
}

CLargeBuffer& CLargeBuffer::operator=(CLargeBuffer&& other) noexcept
{
    // gone takes over the old block and frees it on return.
    CLargeBuffer gone(std::move(*this));
    m_data = std::exchange(other.m_data, nullptr);
    m_capacity = std::exchange(other.m_capacity, 0);
    m_hinted = std::exchange(other.m_hinted, 0);
    return *this;
}

}  // namespace mevo

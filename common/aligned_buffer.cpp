#include "common/aligned_buffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace mevo {
namespace {
// The use count before the data, and slack to reach the next boundary.
constexpr std::size_t kCountBytes = sizeof(std::int32_t);
constexpr std::size_t kSlack = kCountBytes + CAlignedBuffer::kAlignment;
}  // namespace

CAlignedBuffer::~CAlignedBuffer() { Release(); }

bool CAlignedBuffer::Allocate(LONG nBytes)
{
    Release();
    if (nBytes < 0) return false;
    void* raw = std::malloc(static_cast<std::size_t>(nBytes) + kSlack);
    if (!raw) return false;
    *static_cast<std::int32_t*>(raw) = 1;
    // The first boundary at least 4 bytes in, so the count stays clear of the data.
    auto address = reinterpret_cast<std::uintptr_t>(raw);
    auto aligned = (address + kSlack - 1) & ~static_cast<std::uintptr_t>(kAlignment - 1);
    m_raw = raw;
    m_data = static_cast<BYTE*>(raw) + (aligned - address);
    m_size = nBytes;
    return true;
}

void CAlignedBuffer::Release()
{
    if (!m_raw) return;
    if (--*static_cast<std::int32_t*>(m_raw) <= 0) std::free(m_raw);
    m_raw = nullptr;
    m_data = nullptr;
    m_size = 0;
}

}  // namespace mevo

// Memory for a buffer of megabytes filled at once, such as a block read from
// a file: from 2 MiB on, aligned at 2 MiB with a hint for huge pages, so
// that filling fresh memory takes a few page faults instead of one per 4 KiB
// page. Where the kernel gives no huge pages it is ordinary memory. Its bytes
// start undefined, as new BYTE[] leaves them.
#pragma once

#include <mevoaudec/types.h>

#include <cstddef>

namespace mevo {

class CLargeBuffer {
public:
    CLargeBuffer() = default;
    // Throws std::bad_alloc when there is no memory for it.
    explicit CLargeBuffer(std::size_t capacity);
    ~CLargeBuffer();
    CLargeBuffer(CLargeBuffer&& other) noexcept;
    CLargeBuffer& operator=(CLargeBuffer&& other) noexcept;
    CLargeBuffer(const CLargeBuffer&) = delete;
    CLargeBuffer& operator=(const CLargeBuffer&) = delete;

    BYTE* Data() const { return m_data; }
    std::size_t Capacity() const { return m_capacity; }

private:
    BYTE* m_data = nullptr;
    std::size_t m_capacity = 0;  // what the caller asked for
    std::size_t m_hinted = 0;    // bytes given the huge-page hint: 0 for an unaligned buffer
};

}  // namespace mevo

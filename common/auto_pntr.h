// CAutoPntr<T>: one counted, zero-filled heap block of a given byte size,
// viewed as T. The block starts with a 32-bit use count (set to 1 when it is
// taken, dropped once when it is released); the data follows it.
#pragma once

#include <mevoaudec/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace mevo {

template <class T>
class CAutoPntr {
    // The data sits 4 bytes into a heap block.
    static_assert(alignof(T) <= sizeof(std::int32_t));

public:
    CAutoPntr() = default;
    virtual ~CAutoPntr() { Release(); }
    CAutoPntr(const CAutoPntr&) = delete;
    CAutoPntr& operator=(const CAutoPntr&) = delete;

    // Releases the current block and takes nBytes of zeroed memory; false,
    // with no block, when the heap refuses (or nBytes is negative).
    bool Allocate(LONG nBytes)
    {
        Release();
        if (nBytes < 0) return false;
        void* block = std::calloc(static_cast<std::size_t>(nBytes) + sizeof(std::int32_t), 1);
        if (!block) return false;
        *static_cast<std::int32_t*>(block) = 1;
        m_data = static_cast<T*>(static_cast<void*>(static_cast<unsigned char*>(block) + sizeof(std::int32_t)));
        m_size = nBytes;
        return true;
    }

    // Drops the use count and frees the block once no use is left; leaves no
    // data and size 0.
    void Release()
    {
        if (!m_data) return;
        void* block = static_cast<unsigned char*>(static_cast<void*>(m_data)) - sizeof(std::int32_t);
        if (--*static_cast<std::int32_t*>(block) <= 0) std::free(block);
        m_data = nullptr;
        m_size = 0;
    }

    T* Data() const { return m_data; }
    LONG Size() const { return m_size; }  // bytes

private:
    T* m_data = nullptr;
    LONG m_size = 0;
};

}  // namespace mevo

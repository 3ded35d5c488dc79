// An output buffer of a given capacity with guard bytes behind it: a call
// told that capacity must leave the guard untouched.
#pragma once

#include <mevoaudec/types.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace mevo::test {

class CGuardedBuffer {
public:
    explicit CGuardedBuffer(LONG capacity = 0) { Reset(capacity); }

    // A fresh buffer of capacity bytes (0 for a negative capacity), guard
    // restored.
    void Reset(LONG capacity)
    {
        m_capacity = std::max<LONG>(capacity, 0);
        m_bytes.assign(static_cast<std::size_t>(m_capacity) + kGuardBytes, kGuardByte);
    }
    BYTE* Data() { return m_bytes.data(); }
    const BYTE* Data() const { return m_bytes.data(); }
    LONG Capacity() const { return m_capacity; }
    bool GuardIntact() const
    {
        return std::all_of(m_bytes.begin() + m_capacity, m_bytes.end(), [](BYTE b) { return b == kGuardByte; });
    }

private:
    static constexpr std::size_t kGuardBytes = 64;
    static constexpr BYTE kGuardByte = 0xA5;
    std::vector<BYTE> m_bytes;
    LONG m_capacity = 0;
};

}  // namespace mevo::test

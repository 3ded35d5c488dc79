// CAlignedBuffer: one counted heap block whose data starts on a 128-byte
// boundary, for reads that want cache-line and vector alignment. The block's
// first 4 bytes hold its use count; the data is not zero-filled.
#pragma once

#include <mevoaudec/types.h>

namespace mevo {

class CAlignedBuffer {
public:
    static constexpr int kAlignment = 128;

    CAlignedBuffer() = default;
    virtual ~CAlignedBuffer();
    CAlignedBuffer(const CAlignedBuffer&) = delete;
    CAlignedBuffer& operator=(const CAlignedBuffer&) = delete;

    // Releases the current block and takes one with room for nBytes of
    // aligned data; false, with no block, when the heap refuses (or nBytes is
    // negative).
    bool Allocate(LONG nBytes);
    // Drops the use count and frees the block once no use is left; leaves no
    // data and size 0.
    void Release();

    BYTE* Data() const { return m_data; }
    LONG Size() const { return m_size; }  // bytes

private:
    void* m_raw = nullptr;
    BYTE* m_data = nullptr;
    LONG m_size = 0;
};

}  // namespace mevo

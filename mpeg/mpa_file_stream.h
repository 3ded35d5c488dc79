// The reader's stream over a file, through a read buffer: the file is
// touched only when a requested range is not buffered. A short read at the
// end of the file holds fewer bytes, but the next refill reads a whole
// window again, so a walk that touches the end does not go on in small reads.
#pragma once

#include "mpeg/mpa_exception.h"
#include "mpeg/mpa_stream.h"
#include "platform/file.h"

#include <memory>

namespace mevo {

class CMPAFileStream final : public CMPAStream {
public:
    // Opens the file for reading and buffers its first 1024 bytes. Throws
    // CMPAException (ErrOpenFile) when the file cannot be opened.
    explicit CMPAFileStream(const OLECHAR* path);
    ~CMPAFileStream() override;

    std::uint32_t GetLength() const override;
    std::span<const BYTE> ReadSpan(std::uint32_t count, std::uint32_t& offset, bool advance,
                                   bool backwards = false) override;

    // The buffered window: file position of its first byte and bytes held.
    std::uint32_t GetBufferOffset() const { return m_bufferOffset; }
    std::uint32_t GetBufferSize() const { return m_bufferSize; }

private:
    // Moves the window over [position, position + size); false when the file
    // ends before position + size.
    bool Refill(std::uint32_t position, std::uint32_t size, bool backwards);
    // Reads up to count bytes at position into the buffer; a short count
    // means the end of the file.
    std::uint32_t ReadAt(std::uint32_t position, std::uint32_t count);
    [[noreturn]] void ThrowFileError(CMPAException::EErrorID errorID, const OLECHAR* function, DWORD error) const;

    static constexpr std::uint32_t kInitialBufferSize = 1024;

    CFile m_file;
    std::unique_ptr<BYTE[]> m_buffer;
    std::uint32_t m_capacity = 0;      // bytes allocated; only grows
    std::uint32_t m_windowSize = 0;    // bytes a refill reads: the largest request, at least 1024
    std::uint32_t m_bufferOffset = 0;  // file position of the first buffered byte
    std::uint32_t m_bufferSize = 0;    // bytes held; fewer than the window only at the end of the file
};

}  // namespace mevo

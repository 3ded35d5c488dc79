// A random-access byte source for the MPEG audio reader. Offsets and sizes
// are unsigned 32-bit: files of 4 GiB and more are outside the model.
#pragma once

#include <mevoaudec/types.h>

#include <cstdint>
#include <span>
#include <string>

namespace mevo {

class CMPAStream {
public:
    CMPAStream(const CMPAStream&) = delete;
    CMPAStream& operator=(const CMPAStream&) = delete;
    virtual ~CMPAStream();

    // The file size in bytes.
    virtual std::uint32_t GetLength() const = 0;
    // A view of count bytes at file position offset, valid until the next
    // call on the stream. advance moves offset past them; backwards says the
    // caller is moving toward the start of the file. Throws
    // CMPAEndOfFileException when the bytes lie past the end of the file.
    virtual std::span<const BYTE> ReadSpan(std::uint32_t count, std::uint32_t& offset, bool advance,
                                           bool backwards = false) = 0;

    // count bytes (1 to 4) as an unsigned value, least or most significant
    // byte first.
    std::uint32_t ReadLittleEndian(std::uint32_t count, std::uint32_t& offset, bool advance);
    std::uint32_t ReadBigEndian(std::uint32_t count, std::uint32_t& offset, bool advance);

    const OLECHAR* GetPath() const { return m_path.c_str(); }

protected:
    explicit CMPAStream(const OLECHAR* path);

private:
    std::u16string m_path;
};

}  // namespace mevo

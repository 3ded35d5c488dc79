/*
 * Builds integers of up to four bytes from the spans a concrete stream returns, so both byte
 * orders share that stream's end-of-file check and its handling of advance.
 */
#include "mpeg/mpa_stream.h"

namespace mevo {

CMPAStream::CMPAStream(const OLECHAR* path) : m_path(path ? path : u"") {}

CMPAStream::~CMPAStream() = default;

std::uint32_t CMPAStream::ReadLittleEndian(std::uint32_t count, std::uint32_t& offset, bool advance)
{
    const auto bytes = ReadSpan(count, offset, advance);
    std::uint32_t value = 0;
    // Last byte first: 34 12 gives 0x12, then 0x1234.
    for (std::size_t i = bytes.size(); i-- > 0;) value = (value << 8) | bytes[i];
    return value;
}

std::uint32_t CMPAStream::ReadBigEndian(std::uint32_t count, std::uint32_t& offset, bool advance)
{
    std::uint32_t value = 0;
    for (const BYTE b : ReadSpan(count, offset, advance)) value = (value << 8) | b;
    return value;
}

}  // namespace mevo

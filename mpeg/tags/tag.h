// A metadata tag before or after the audio frames, located and sized but not
// decoded. It spans [offset, offset + size).
#pragma once

#include "mpeg/mpa_stream.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace mevo {

class CTag {
public:
    virtual ~CTag();
    CTag(const CTag&) = delete;
    CTag& operator=(const CTag&) = delete;

    std::uint32_t GetOffset() const { return m_offset; }
    std::uint32_t GetSize() const { return m_size; }
    std::uint32_t GetEnd() const { return m_offset + m_size; }
    // major + minor x 0.1 + release x 0.01
    float GetVersion() const { return m_version; }
    // "ID3", "APE", "Lyrics3", "MM" or "LAME"
    const std::u16string& GetName() const { return m_name; }

protected:
    CTag(const char16_t* name, float version, std::uint32_t offset, std::uint32_t size);

    // Positions are worked out in 64 bits from sizes the file gives, so a bad
    // size cannot wrap around. A read before the start of the file is a read
    // past its end: CMPAEndOfFileException.
    static std::span<const BYTE> ReadAt(CMPAStream& stream, std::int64_t position, std::uint32_t count);
    static std::uint32_t ReadLittleEndianAt(CMPAStream& stream, std::int64_t position);
    // True when a tag of size bytes at offset lies within the audio found so
    // far: only such a tag can move a bound of the audio, and always inward.
    static bool FitsBetween(std::int64_t offset, std::int64_t size, std::uint32_t begin, std::uint32_t end)
    {
        return size > 0 && offset >= begin && offset + size <= end;
    }

private:
    std::uint32_t m_offset;
    std::uint32_t m_size;
    float m_version;
    std::u16string m_name;
};

// A finder looks for one kind of tag ending at end (appended) or starting at
// begin; nothing found is null. begin and end bound the audio found so far.
using TagFinder = std::unique_ptr<CTag> (*)(CMPAStream& stream, bool appended, std::uint32_t begin,
                                            std::uint32_t end);

}  // namespace mevo

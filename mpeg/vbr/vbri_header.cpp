/*
 * Decodes the big-endian fields after the magic in file order, each read advancing position to the
 * next, then the seek table, stored without applying m_tableScale, and derives the playing time.
 */
#include "mpeg/vbr/vbri_header.h"

namespace mevo {

CVBRIHeader::CVBRIHeader(CMPAStream& stream, std::uint32_t offset, const CMPAHeader& firstFrame) : CVBRHeader(offset)
{
    std::uint32_t position = offset + 4;
    m_version = stream.ReadBigEndian(2, position, true);
    m_delay = static_cast<float>(stream.ReadBigEndian(2, position, true));
    m_quality = stream.ReadBigEndian(2, position, true);
    m_bytes = stream.ReadBigEndian(4, position, true);
    m_frames = stream.ReadBigEndian(4, position, true);
    // The field holds one less than the table's number of values: 99 gives 100.
    const std::uint32_t entries = stream.ReadBigEndian(2, position, true) + 1;
    m_tableScale = stream.ReadBigEndian(2, position, true);
    m_bytesPerEntry = stream.ReadBigEndian(2, position, true);
    m_framesPerEntry = stream.ReadBigEndian(2, position, true);

    // Entries are big-endian values of 1 to 4 bytes; a table of any other
    // width holds no values and is left out.
    if (m_bytesPerEntry >= 1 && m_bytesPerEntry <= 4) {
        // At most 65536 * 4 bytes, so the product fits 32 bits.
        const auto table = stream.ReadSpan(entries * m_bytesPerEntry, position, true);
        m_toc.resize(entries);
        for (std::uint32_t i = 0; i < entries; ++i) {
            std::uint32_t value = 0;
            for (std::uint32_t j = 0; j < m_bytesPerEntry; ++j) value = (value << 8) | table[i * m_bytesPerEntry + j];
            m_toc[i] = value;
        }
    }
    // Multiplied in 64 bits: 4000000 frames of 1152 samples make 4608000000, beyond 32 bits; at
    // 44100 Hz that gives 104489 whole seconds.
    m_lengthSec = static_cast<std::uint32_t>(std::uint64_t{m_frames} * firstFrame.GetSamplesPerFrame() /
                                             firstFrame.GetSampleRate());
}

}  // namespace mevo

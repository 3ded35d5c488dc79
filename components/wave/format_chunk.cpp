/*
 * Checks the body of a fmt chunk and rebuilds it as the 18-byte record plus extension that
 * layout.format holds. The fixed fields are checked first, then an extensible tag is reduced to a
 * plain one where possible, and linear formats must also pass SampleLayoutProblem. The layout is
 * written only at the end, so a refused chunk leaves it as it was.
 */
#include "components/wave/format_chunk.h"

#include <mevoaudec/wave_format.h>

#include "components/wave/container_reader.h"
#include "components/wave/plain_format_tag.h"
#include "components/wave/sample_layout.h"

#include <cstring>
#include <string>

namespace mevo::components {

HRESULT AcceptFormatChunk(CContainerReader& reader, const BYTE* body, std::size_t size, WaveLayout& layout)
{
    if (size < 16) return reader.Damaged("the fmt chunk is shorter than 16 bytes");
    WAVEFORMATEX wfx{};
    std::memcpy(&wfx, body, 16);
    if (wfx.nChannels == 0 || wfx.nSamplesPerSec == 0 || wfx.nBlockAlign == 0)
        return reader.Damaged("the format has no channels, no sample rate or no frame size");

    std::size_t extra = 0;
    if (size >= sizeof(WAVEFORMATEX)) {
        std::memcpy(&wfx.cbSize, body + 16, 2);
        // A cbSize larger than the bytes behind it is cut to them: 22 announced in a 20-byte chunk
        // leaves 2.
        extra = wfx.cbSize <= size - sizeof(WAVEFORMATEX) ? wfx.cbSize : size - sizeof(WAVEFORMATEX);
    }
    WORD tag = wfx.wFormatTag;
    if (tag == WAVE_FORMAT_EXTENSIBLE) {
        // A result of 0 keeps the extensible tag together with its extension bytes.
        if (WORD plain = PlainFormatTag(body, size)) {
            tag = plain;
            extra = 0;
        }
    }
    if (IsLinearTag(tag)) {
        if (std::string problem = SampleLayoutProblem(tag, wfx); !problem.empty())
            return reader.Damaged(std::move(problem));
        // The file's own byte rate is replaced: 48000 frames of 4 bytes give 192000. The product
        // is taken in 64 bits so that an overflow can be seen.
        std::uint64_t bytesPerSecond = std::uint64_t{wfx.nSamplesPerSec} * wfx.nBlockAlign;
        if (bytesPerSecond > 0xFFFFFFFFu) return reader.Damaged("the byte rate overflows");
        wfx.nAvgBytesPerSec = static_cast<DWORD>(bytesPerSecond);
        wfx.wFormatTag = tag;
    }
    wfx.cbSize = static_cast<WORD>(extra);
    layout.format.resize(sizeof(WAVEFORMATEX) + extra);
    std::memcpy(layout.format.data(), &wfx, sizeof(WAVEFORMATEX));
    if (extra) std::memcpy(layout.format.data() + sizeof(WAVEFORMATEX), body + sizeof(WAVEFORMATEX), extra);
    return S_OK;
}

}  // namespace mevo::components

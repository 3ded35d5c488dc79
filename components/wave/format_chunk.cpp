#include "components/wave/format_chunk.h"

#include <mevoaudec/wave_format.h>

#include "components/wave/container_reader.h"
#include "components/wave/plain_format_tag.h"

#include <cstring>

namespace mevo::components {

namespace {
bool IsLinearTag(WORD tag)
{
    return tag == WAVE_FORMAT_PCM || tag == WAVE_FORMAT_IEEE_FLOAT || tag == WAVE_FORMAT_ALAW ||
           tag == WAVE_FORMAT_MULAW;
}

// Sample formats whose frames are channels × bytes per sample.
bool SampleLayoutHolds(WORD tag, const WAVEFORMATEX& wfx)
{
    if (wfx.wBitsPerSample == 0 || wfx.nBlockAlign != wfx.nChannels * ((wfx.wBitsPerSample + 7u) / 8u)) return false;
    switch (tag) {
    case WAVE_FORMAT_IEEE_FLOAT: return wfx.wBitsPerSample == 32 || wfx.wBitsPerSample == 64;
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW: return wfx.wBitsPerSample == 8;
    default: return wfx.wBitsPerSample <= 32;
    }
}
}  // namespace

HRESULT AcceptFormatChunk(const BYTE* body, std::size_t size, WaveLayout& layout)
{
    if (size < 16) return Damaged("the fmt chunk is shorter than 16 bytes");
    WAVEFORMATEX wfx{};
    std::memcpy(&wfx, body, 16);
    if (wfx.nChannels == 0 || wfx.nSamplesPerSec == 0 || wfx.nBlockAlign == 0)
        return Damaged("the format has no channels, no sample rate or no frame size");

    std::size_t extra = 0;
    if (size >= sizeof(WAVEFORMATEX)) {
        std::memcpy(&wfx.cbSize, body + 16, 2);
        extra = wfx.cbSize <= size - sizeof(WAVEFORMATEX) ? wfx.cbSize : size - sizeof(WAVEFORMATEX);
    }
    WORD tag = wfx.wFormatTag;
    if (tag == WAVE_FORMAT_EXTENSIBLE) {
        if (WORD plain = PlainFormatTag(body, size)) {
            tag = plain;
            extra = 0;
        }
    }
    if (IsLinearTag(tag)) {
        if (!SampleLayoutHolds(tag, wfx)) return Damaged("the frame size does not fit the sample type");
        std::uint64_t bytesPerSecond = std::uint64_t{wfx.nSamplesPerSec} * wfx.nBlockAlign;
        if (bytesPerSecond > 0xFFFFFFFFu) return Damaged("the byte rate overflows");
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

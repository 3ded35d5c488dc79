/*
 * Recognises a wave file by its first four bytes, has the matching container reader fill the
 * layout, and cuts the data to whole frames. ReadWaveLayout runs these steps in order over a
 * CContainerReader made with the file's size, whose ReadAt delivers exactly the bytes asked for or
 * an error. AcceptFormatChunk turns a raw fmt body into the record in layout.format, and leaves
 * the layout alone when it refuses one.
 */
#include "components/wave_layout.h"

#include <mevoaudec/wave_format.h>

#include "components/container_reader.h"
#include "components/plain_format_tag.h"
#include "platform/file.h"

#include <cstring>

namespace mevo::components {

HRESULT CContainerReader::ReadAt(std::uint64_t position, void* buffer, std::size_t size)
{
    if (!Inside(position, size)) return kDamaged;
    if (DWORD err = m_file.Seek(static_cast<std::int64_t>(position), SeekOrigin::Begin)) return HRESULT_FROM_WIN32(err);
    auto* out = static_cast<BYTE*>(buffer);
    while (size > 0) {
        DWORD got = 0;
        // A DWORD cannot hold every size_t, so one call asks for at most 0x40000000 bytes; a size
        // of 0x50000000 takes at least two.
        DWORD ask = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        if (DWORD err = m_file.Read(out, ask, got)) return HRESULT_FROM_WIN32(err);
        if (got == 0) return kDamaged;  // the file shrank under us
        out += got;
        size -= got;
    }
    return S_OK;
}

namespace {
bool IsLinearTag(WORD tag)
{
    return tag == WAVE_FORMAT_PCM || tag == WAVE_FORMAT_IEEE_FLOAT || tag == WAVE_FORMAT_ALAW ||
           tag == WAVE_FORMAT_MULAW;
}

// Sample formats whose frames are channels × bytes per sample.
bool SampleLayoutHolds(WORD tag, const WAVEFORMATEX& wfx)
{
    // Samples take whole bytes: 12-bit stereo needs 2 * 2 = 4 bytes a frame.
    if (wfx.wBitsPerSample == 0 || wfx.nBlockAlign != wfx.nChannels * ((wfx.wBitsPerSample + 7u) / 8u)) return false;
    switch (tag) {
    case WAVE_FORMAT_IEEE_FLOAT: return wfx.wBitsPerSample == 32 || wfx.wBitsPerSample == 64;
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW: return wfx.wBitsPerSample == 8;
    // Only PCM gets here, since the caller has already tested the tag with IsLinearTag.
    default: return wfx.wBitsPerSample <= 32;
    }
}
}  // namespace

HRESULT AcceptFormatChunk(const BYTE* body, std::size_t size, WaveLayout& layout)
{
    if (size < 16) return kDamaged;
    WAVEFORMATEX wfx{};
    std::memcpy(&wfx, body, 16);
    if (wfx.nChannels == 0 || wfx.nSamplesPerSec == 0 || wfx.nBlockAlign == 0) return kDamaged;

    std::size_t extra = 0;
    if (size >= sizeof(WAVEFORMATEX)) {
        // A chunk of 16 or 17 bytes has no whole cbSize, so the field stays zero from the
        // initialiser.
        std::memcpy(&wfx.cbSize, body + 16, 2);
        // Cut to the bytes present, so that the copy of the extension at the end stays within
        // body.
        extra = wfx.cbSize <= size - sizeof(WAVEFORMATEX) ? wfx.cbSize : size - sizeof(WAVEFORMATEX);
    }
    WORD tag = wfx.wFormatTag;
    if (tag == WAVE_FORMAT_EXTENSIBLE) {
        if (WORD plain = PlainFormatTag(body, size)) {
            // The plain tag decides which checks follow, and the extension that carried the
            // subformat is not reported.
            tag = plain;
            extra = 0;
        }
    }
    if (IsLinearTag(tag)) {
        if (!SampleLayoutHolds(tag, wfx)) return kDamaged;
        std::uint64_t bytesPerSecond = std::uint64_t{wfx.nSamplesPerSec} * wfx.nBlockAlign;
        // The stored rate is a DWORD: 4000000000 frames of 2 bytes a second would need 8000000000.
        if (bytesPerSecond > 0xFFFFFFFFu) return kDamaged;
        wfx.nAvgBytesPerSec = static_cast<DWORD>(bytesPerSecond);
        wfx.wFormatTag = tag;
    }
    wfx.cbSize = static_cast<WORD>(extra);
    layout.format.resize(sizeof(WAVEFORMATEX) + extra);
    std::memcpy(layout.format.data(), &wfx, sizeof(WAVEFORMATEX));
    if (extra) std::memcpy(layout.format.data() + sizeof(WAVEFORMATEX), body + sizeof(WAVEFORMATEX), extra);
    return S_OK;
}

HRESULT ReadWaveLayout(CFile& file, WaveLayout& layout)
{
    layout = WaveLayout{};
    std::uint64_t fileSize = 0;
    if (DWORD err = file.Size(fileSize)) return HRESULT_FROM_WIN32(err);
    CContainerReader reader(file, fileSize);

    BYTE head[12] = {};
    // A shorter file is read as far as it goes; the rest of head stays zero, so fewer than four
    // bytes match no id.
    std::size_t have = fileSize < sizeof head ? static_cast<std::size_t>(fileSize) : sizeof head;
    if (HRESULT hr = reader.ReadAt(0, head, have); FAILED(hr)) return hr;
    bool riff = std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RF64", 4) == 0 ||
                std::memcmp(head, "BW64", 4) == 0;
    bool wave64 = std::memcmp(head, "riff", 4) == 0;
    if (!riff && !wave64) return kNotWave;
    if (have < sizeof head) return kDamaged;

    HRESULT hr = riff ? ReadRiffLayout(reader, head, layout) : ReadWave64Layout(reader, layout);
    if (FAILED(hr)) {
        // A reader can fail after it has filled part of the layout, so the caller gets an empty
        // one instead.
        layout = WaveLayout{};
        return hr;
    }
    WAVEFORMATEX wfx;
    // AcceptFormatChunk stores 18 bytes or more and refuses an nBlockAlign of zero, by which the
    // remainder below divides.
    std::memcpy(&wfx, layout.format.data(), sizeof wfx);
    // A trailing partial frame holds no sample; the stream ends at the last whole frame.
    layout.dataSize -= layout.dataSize % wfx.nBlockAlign;
    return S_OK;
}

}  // namespace mevo::components

/*
 * Finds the sample data of a wave file: ReadContainer picks the reader by the first four bytes,
 * and ReadWaveLayout turns what it found into whole units. The container readers set the format,
 * the data offset and the announced and present sizes; unitBytes and dataSize are derived only
 * after they succeed. When the container is refused, the layout is emptied and the reader's reason
 * handed over.
 */
#include "components/wave/wave_layout.h"

#include <mevoaudec/wave_format.h>

#include "components/wave/container_reader.h"
#include "platform/file.h"

#include <cstring>

namespace mevo::components {

namespace {
constexpr WORD kMpegTag = 0x0050;  // MPEG-1 Layer I/II

HRESULT ReadContainer(CContainerReader& reader, WaveLayout& layout)
{
    BYTE head[12] = {};
    const std::uint64_t fileSize = reader.FileSize();
    std::size_t have = fileSize < sizeof head ? static_cast<std::size_t>(fileSize) : sizeof head;
    if (HRESULT hr = reader.ReadAt(0, head, have); FAILED(hr)) return hr;
    bool riff = std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RF64", 4) == 0 ||
                std::memcmp(head, "BW64", 4) == 0;
    bool wave64 = std::memcmp(head, "riff", 4) == 0;
    if (!riff && !wave64) return kNotWave;
    // Tested after the ids, so a six-byte file starting with RIFF is damaged, while a two-byte one
    // is just not a wave file.
    if (have < sizeof head) return reader.Damaged("the RIFF header is cut short");
    return riff ? ReadRiffLayout(reader, head, layout) : ReadWave64Layout(reader, layout);
}
}  // namespace

HRESULT ReadWaveLayout(CFile& file, WaveLayout& layout, std::string& reason)
{
    layout = WaveLayout{};
    std::uint64_t fileSize = 0;
    if (DWORD err = file.Size(fileSize)) return HRESULT_FROM_WIN32(err);
    CContainerReader reader(file, fileSize);
    if (HRESULT hr = ReadContainer(reader, layout); FAILED(hr)) {
        layout = WaveLayout{};
        reason = reader.Reason();
        return hr;
    }
    WAVEFORMATEX wfx;
    // AcceptFormatChunk has stored at least 18 bytes and a nonzero nBlockAlign, which this copy
    // and the remainder below rely on.
    std::memcpy(&wfx, layout.format.data(), sizeof wfx);
    const bool mpeg = wfx.wFormatTag == kMpegTag || wfx.wFormatTag == WAVE_FORMAT_MPEGLAYER3;
    // With 4-byte frames, 1003 present bytes give a dataSize of 1000; MPEG audio keeps all 1003.
    layout.unitBytes = mpeg ? 1 : wfx.nBlockAlign;
    // A trailing partial frame holds no sample; the stream ends at the last whole one.
    layout.dataSize = layout.presentSize - layout.presentSize % layout.unitBytes;
    return S_OK;
}

}  // namespace mevo::components

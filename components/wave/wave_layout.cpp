#include "components/wave/wave_layout.h"

#include <mevoaudec/wave_format.h>

#include "components/wave/container_reader.h"
#include "platform/file.h"

#include <cstring>

namespace mevo::components {

HRESULT ReadWaveLayout(CFile& file, WaveLayout& layout)
{
    layout = WaveLayout{};
    std::uint64_t fileSize = 0;
    if (DWORD err = file.Size(fileSize)) return HRESULT_FROM_WIN32(err);
    CContainerReader reader(file, fileSize);

    BYTE head[12] = {};
    std::size_t have = fileSize < sizeof head ? static_cast<std::size_t>(fileSize) : sizeof head;
    if (HRESULT hr = reader.ReadAt(0, head, have); FAILED(hr)) return hr;
    bool riff = std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RF64", 4) == 0 ||
                std::memcmp(head, "BW64", 4) == 0;
    bool wave64 = std::memcmp(head, "riff", 4) == 0;
    if (!riff && !wave64) return kNotWave;
    if (have < sizeof head) return Damaged("the RIFF header is cut short");

    HRESULT hr = riff ? ReadRiffLayout(reader, head, layout) : ReadWave64Layout(reader, layout);
    if (FAILED(hr)) {
        layout = WaveLayout{};
        return hr;
    }
    WAVEFORMATEX wfx;
    std::memcpy(&wfx, layout.format.data(), sizeof wfx);
    // A trailing partial frame holds no sample; the stream ends at the last whole frame.
    layout.dataSize = layout.presentSize - layout.presentSize % wfx.nBlockAlign;
    return S_OK;
}

}  // namespace mevo::components

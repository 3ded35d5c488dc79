// Arbitrary bytes through the decoder's codec stream: the first byte picks
// the format, the next two its block alignment or frame size, the fourth the
// sizes of the blocks a host hands in; the rest is the stream. Every call
// must end in a result, and what it reports must fit the buffers it was
// given.
#include "decoder/mevo_audio_decoder.h"
#include "module/mevoaudec_classes.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kHeaderBytes = 4;

struct SChoice {
    WORD tag;
    WORD channels;
    DWORD rate;
};

constexpr SChoice kChoices[] = {
    {WAVE_FORMAT_MPEGLAYER3, 2, 44100}, {WAVE_FORMAT_MPEGLAYER3, 1, 24000}, {WAVE_FORMAT_MPEGLAYER3, 2, 8000},
    {WAVE_FORMAT_ADPCM, 1, 22050},      {WAVE_FORMAT_ADPCM, 2, 44100},      {WAVE_FORMAT_IMA_ADPCM, 1, 11025},
    {WAVE_FORMAT_IMA_ADPCM, 2, 48000},  {WAVE_FORMAT_ALAW, 2, 8000},        {WAVE_FORMAT_MULAW, 1, 8000},
};

void Put16(std::vector<BYTE>& b, std::size_t at, unsigned v)
{
    b[at] = static_cast<BYTE>(v);
    b[at + 1] = static_cast<BYTE>(v >> 8);
}

// The record of the chosen format; size is its first parameter.
std::vector<BYTE> Record(const SChoice& c, unsigned size)
{
    std::vector<BYTE> record(sizeof(WAVEFORMATEX));
    WAVEFORMATEX f{c.tag, c.channels, c.rate, 0, 1, 0, 0};
    if (c.tag == WAVE_FORMAT_MPEGLAYER3) {
        f.cbSize = 12;
        record.resize(30);
        Put16(record, 24, size);  // nBlockSize
        Put16(record, 26, 1);     // nFramesPerBlock
    } else if (c.tag == WAVE_FORMAT_ADPCM || c.tag == WAVE_FORMAT_IMA_ADPCM) {
        const unsigned align = std::max(size % 4096, 1u);
        f.nBlockAlign = static_cast<WORD>(align);
        f.wBitsPerSample = 4;
        f.cbSize = 2;
        record.resize(20);
        const unsigned header = c.tag == WAVE_FORMAT_ADPCM ? 7u * c.channels : 4u * c.channels;
        const unsigned perBlock = align < header ? 1
                                  : c.tag == WAVE_FORMAT_ADPCM
                                      ? (align - header) * 2 / c.channels + 2
                                      : (align - header) / (4 * c.channels) * 8 + 1;
        Put16(record, 18, perBlock);
    } else {
        f.nBlockAlign = c.channels;
        f.wBitsPerSample = 8;
    }
    f.nAvgBytesPerSec = c.rate * f.nBlockAlign;
    std::memcpy(record.data(), &f, sizeof f);
    return record;
}

}  // namespace

// The module's class table; the decoder is made directly here.
std::span<const mevo::SClassDescription> MevoAuDecClasses() { return {}; }

// libavcodec warns of some damage through its process-wide log, which no
// codec context can quiet; the fuzzer's own log would drown in it.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size <= kHeaderBytes) return 0;
    const SChoice& choice = kChoices[data[0] % std::size(kChoices)];
    std::vector<BYTE> record = Record(choice, data[1] | data[2] << 8);
    std::uint32_t blocks = data[3] * 2654435761u + 1;  // the block-size sequence
    std::vector<BYTE> stream(data + kHeaderBytes, data + size);

    ComPtr<IMevoAudioDecoder> decoder;
    if (FAILED(mevo::CreateComObject<CMevoAudioDecoder>(nullptr, IID_IMevoAudioDecoder,
                                                        reinterpret_cast<void**>(&decoder))))
        std::abort();
    if (FAILED(decoder->SetInFormat(record.data(), static_cast<LONG>(record.size()),
                                    static_cast<LONG>(stream.size()), FALSE, nullptr)))
        return 0;
    LONG start = 0, stop = 0, skip = 0;
    if (FAILED(decoder->Init(0, 0, &start, &stop, &skip))) return 0;
    LONG inSize = 0, outSize = 0, align = 1;
    decoder->GetBufferSize(&inSize, &outSize, &align);
    if (inSize <= 0 || outSize <= 0 || align <= 0) std::abort();

    std::size_t at = 0;
    std::vector<BYTE> dst;
    while (at < stream.size()) {
        blocks = blocks * 1103515245u + 12345u;
        std::size_t n = static_cast<std::size_t>(inSize) * (1 + (blocks >> 16) % 3) + (blocks >> 8) % 97;
        n -= n % static_cast<std::size_t>(align);
        n = std::min(std::max<std::size_t>(n, static_cast<std::size_t>(align)), stream.size() - at);
        const LONG last = at + n == stream.size() ? TRUE : FALSE;
        const std::size_t room = std::max<std::size_t>(static_cast<std::size_t>(outSize), 2 * n);
        dst.assign(room, 0);
        std::vector<BYTE> block(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + n));
        LONG rest = -1, returned = -1, dstLast = -1;
        const HRESULT hr = decoder->Convert(block.data(), static_cast<LONG>(n), &rest, last, dst.data(),
                                            static_cast<LONG>(room), &returned, &dstLast);
        if (FAILED(hr)) break;
        if (rest < 0 || static_cast<std::size_t>(rest) > n || returned < 0 ||
            static_cast<std::size_t>(returned) > room)
            std::abort();
        if (dstLast) break;
        if (static_cast<std::size_t>(rest) == n && !last) break;  // a tail the codec waits to complete
        at += n - static_cast<std::size_t>(rest);
        if (last && rest == 0) break;
    }
    decoder->Close();
    return 0;
}

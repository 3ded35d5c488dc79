// MS ADPCM (tag 0x0002) and IMA ADPCM (0x0011) on libavcodec, one block per
// packet. BLOCKALIGN converts whole blocks and leaves a shorter tail unused;
// END decodes a partial last block too. A block the library refuses (a bad
// predictor, say) becomes as much silence, so later samples keep their time.
// Built as a driver module of its own (libmevoadpcm.so), which the codec
// manager loads when it is first asked for one of the two tags.
#include "platform/codec/adpcm_layout.h"
#include "platform/codec/codec_drivers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

namespace mevo {
namespace {

// The format record's extra bytes: the samples-per-block word, and for MS
// ADPCM the predictor coefficient pairs after their count.
struct SAdpcmLayout {
    DWORD samplesPerBlock;
    DWORD blockAlign;
    DWORD channels;
};

// libavcodec decodes MS ADPCM with the seven standard predictors whatever the
// record says, so a record must have exactly these (or leave them out).
constexpr std::int16_t kMsCoefficients[7][2] = {{256, 0},  {512, -256}, {0, 0},      {192, 64},
                                                {240, 0}, {460, -208}, {392, -232}};

WORD ExtraWord(const WAVEFORMATEX& format, DWORD offset)
{
    const BYTE* p = reinterpret_cast<const BYTE*>(&format) + sizeof(WAVEFORMATEX) + offset;
    return static_cast<WORD>(p[0] | (p[1] << 8));
}

bool MsCoefficientsStandard(const WAVEFORMATEX& format)
{
    if (format.cbSize < 4) return true;  // no table: the standard one
    if (ExtraWord(format, 2) != 7 || format.cbSize < 4 + 7 * 4) return false;
    for (DWORD i = 0; i < 7; ++i)
        for (DWORD j = 0; j < 2; ++j)
            if (static_cast<std::int16_t>(ExtraWord(format, 4 + i * 4 + j * 2)) != kMsCoefficients[i][j]) return false;
    return true;
}

bool LayoutOf(const WAVEFORMATEX& format, SAdpcmLayout& layout)
{
    if (format.nChannels < 1 || format.nChannels > 2 || format.wBitsPerSample != 4 || format.cbSize < 2) return false;
    layout = {ExtraWord(format, 0), format.nBlockAlign, format.nChannels};
    const DWORD capacity = AdpcmSamplesInBlock(format.wFormatTag, layout.channels, layout.blockAlign);
    if (layout.samplesPerBlock == 0 || layout.samplesPerBlock > capacity) return false;
    return format.wFormatTag != WAVE_FORMAT_ADPCM || MsCoefficientsStandard(format);
}

class CAdpcmConversion final : public CCodecConversion {
public:
    CAdpcmConversion(WORD tag, const SAdpcmLayout& layout) : m_tag(tag), m_layout(layout) {}
    ~CAdpcmConversion() override
    {
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_context);
    }

    MMRESULT Init(DWORD rate)
    {
        const AVCodec* codec =
            avcodec_find_decoder(m_tag == WAVE_FORMAT_ADPCM ? AV_CODEC_ID_ADPCM_MS : AV_CODEC_ID_ADPCM_IMA_WAV);
        if (!codec) return ACMERR_NOTPOSSIBLE;
        m_context = avcodec_alloc_context3(codec);
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        if (!m_context || !m_frame || !m_packet) return MMSYSERR_NOMEM;
        av_channel_layout_default(&m_context->ch_layout, static_cast<int>(m_layout.channels));
        m_context->sample_rate = static_cast<int>(rate);
        m_context->block_align = static_cast<int>(m_layout.blockAlign);
        m_context->bits_per_coded_sample = 4;
        // A damaged block is answered with silence, not with a line on the
        // host's standard error.
        m_context->log_level_offset = AV_LOG_MAX_OFFSET;
        if (avcodec_open2(m_context, codec, nullptr) < 0) return ACMERR_NOTPOSSIBLE;
        // Packets need zeroed padding past their data.
        m_block.assign(m_layout.blockAlign + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        return MMSYSERR_NOERROR;
    }

    MMRESULT Size(DWORD cbInput, DWORD& cbOutput, DWORD fdwSize) override
    {
        const std::uint64_t blockOut = std::uint64_t{m_layout.samplesPerBlock} * FrameBytes();
        std::uint64_t value;
        if (fdwSize == ACM_STREAMSIZEF_DESTINATION) {
            const std::uint64_t blocks = cbInput / blockOut;
            if (blocks == 0) return ACMERR_NOTPOSSIBLE;
            value = blocks * m_layout.blockAlign;
        } else {
            value = cbInput / m_layout.blockAlign * blockOut + BlockSamples(cbInput % m_layout.blockAlign) * FrameBytes();
        }
        if (value > 0x7FFFFFFF) return ACMERR_NOTPOSSIBLE;
        cbOutput = static_cast<DWORD>(value);
        return MMSYSERR_NOERROR;
    }

    MMRESULT Convert(ACMSTREAMHEADER& header, DWORD fdwConvert) override
    {
        if (fdwConvert & ACM_STREAMCONVERTF_START) avcodec_flush_buffers(m_context);
        const bool end = (fdwConvert & ACM_STREAMCONVERTF_END) != 0;
        DWORD used = 0;
        BYTE* out = header.pbDst;
        DWORD room = header.cbDstLength;
        while (used < header.cbSrcLength) {
            const DWORD bytes = std::min(m_layout.blockAlign, header.cbSrcLength - used);
            if (bytes < m_layout.blockAlign && !end) break;  // the tail waits for the rest of its block
            const DWORD outBytes = BlockSamples(bytes) * FrameBytes();
            if (outBytes > room) break;
            DecodeBlock(header.pbSrc + used, bytes, out, outBytes);
            out += outBytes;
            room -= outBytes;
            used += bytes;
        }
        header.cbSrcLengthUsed = used;
        header.cbDstLengthUsed = header.cbDstLength - room;
        return MMSYSERR_NOERROR;
    }

private:
    DWORD FrameBytes() const { return m_layout.channels * 2; }
    DWORD BlockSamples(DWORD bytes) const
    {
        return std::min(m_layout.samplesPerBlock, AdpcmSamplesInBlock(m_tag, m_layout.channels, bytes));
    }

    // One block into exactly outBytes of interleaved PCM.
    void DecodeBlock(const BYTE* block, DWORD bytes, BYTE* out, DWORD outBytes)
    {
        DWORD got = 0;
        std::memcpy(m_block.data(), block, bytes);
        std::memset(m_block.data() + bytes, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        m_packet->data = m_block.data();
        m_packet->size = static_cast<int>(bytes);
        if (avcodec_send_packet(m_context, m_packet) >= 0) {
            while (avcodec_receive_frame(m_context, m_frame) >= 0) {
                got += CopyFrame(out + got, outBytes - got);
                av_frame_unref(m_frame);
            }
        } else {
            avcodec_flush_buffers(m_context);
        }
        av_packet_unref(m_packet);
        std::memset(out + got, 0, outBytes - got);
    }

    // The decoded frame interleaved into out, as far as room allows.
    DWORD CopyFrame(BYTE* out, DWORD room)
    {
        const DWORD frames = std::min(static_cast<DWORD>(m_frame->nb_samples), room / FrameBytes());
        if (m_frame->format == AV_SAMPLE_FMT_S16) {
            std::memcpy(out, m_frame->data[0], frames * FrameBytes());
        } else if (m_frame->format == AV_SAMPLE_FMT_S16P) {
            auto* o = reinterpret_cast<std::int16_t*>(out);
            for (DWORD c = 0; c < m_layout.channels; ++c) {
                const auto* in = reinterpret_cast<const std::int16_t*>(m_frame->data[c]);
                for (DWORD i = 0; i < frames; ++i) o[i * m_layout.channels + c] = in[i];
            }
        } else {
            return 0;
        }
        return frames * FrameBytes();
    }

    const WORD m_tag;
    const SAdpcmLayout m_layout;
    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    std::vector<BYTE> m_block;  // one block and the padding libavcodec reads past it
};

class CAdpcmDriver final : public ICodecDriver {
public:
    CAdpcmDriver(WORD tag, const char16_t* name) : m_tag(tag), m_name(name) {}
    WORD FormatTag() const override { return m_tag; }
    const char16_t* Name() const override { return m_name; }
    MMRESULT Accepts(const WAVEFORMATEX& source, const WAVEFORMATEX& destination) const override
    {
        SAdpcmLayout layout;
        return LayoutOf(source, layout) && IsPcm16Of(source, destination) ? MMSYSERR_NOERROR : ACMERR_NOTPOSSIBLE;
    }
    MMRESULT Open(const WAVEFORMATEX& source, const WAVEFORMATEX&,
                  std::unique_ptr<CCodecConversion>& conversion) const override
    {
        SAdpcmLayout layout;
        if (!LayoutOf(source, layout)) return ACMERR_NOTPOSSIBLE;
        auto adpcm = std::make_unique<CAdpcmConversion>(m_tag, layout);
        if (MMRESULT r = adpcm->Init(source.nSamplesPerSec); r != MMSYSERR_NOERROR) return r;
        conversion = std::move(adpcm);
        return MMSYSERR_NOERROR;
    }

private:
    const WORD m_tag;
    const char16_t* const m_name;
};

}  // namespace

const ICodecDriver* AdpcmDriver(WORD tag)
{
    static const CAdpcmDriver ms(WAVE_FORMAT_ADPCM, u"Microsoft ADPCM");
    static const CAdpcmDriver ima(WAVE_FORMAT_IMA_ADPCM, u"IMA ADPCM");
    return tag == WAVE_FORMAT_ADPCM ? &ms : tag == WAVE_FORMAT_IMA_ADPCM ? &ima : nullptr;
}

}  // namespace mevo

// The driver module's one entry point.
extern "C" __attribute__((visibility("default"))) const mevo::ICodecDriver* MevoAdpcmDriver(WORD tag)
{
    return mevo::AdpcmDriver(tag);
}

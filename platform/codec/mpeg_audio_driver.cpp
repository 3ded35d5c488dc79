// MPEG audio (tag 0x0055, Layers I to III) on libmpg123 in feed mode.
//
// The driver cuts the source into frames itself and hands libmpg123 one whole
// frame at a time, so every frame gives exactly its samples: a frame that
// fails to decode becomes as much silence, and bytes that are no frame become
// silence of as many frames as they would hold, so later samples keep their
// time. A frame split across calls is held, its bytes counted as used.
// Gapless trimming is off and lame's Info frame decodes as the silent frame
// it is, so the output lines up with a frame index that lists it.
#include "platform/codec/codec_drivers.h"

#include <mpg123.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace mevo {
namespace {

enum class EMpegVersion { V25, V2, V1 };

// Bit rates in kbit/s by [MPEG-1 or not][layer - 1][index 1..14].
constexpr std::array<std::array<std::array<int, 14>, 3>, 2> kBitrates{{
    {{{32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},  // MPEG-2/2.5 Layer I
      {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},       // Layer II
      {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}},     // Layer III
    {{{32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 Layer I
      {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // Layer II
      {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}}},    // Layer III
}};

// Sample rates by [version][index 0..2].
constexpr std::array<std::array<DWORD, 3>, 3> kRates{{
    {11025, 12000, 8000}, {22050, 24000, 16000}, {44100, 48000, 32000}}};

bool VersionOfRate(DWORD rate, EMpegVersion& version)
{
    for (int v = 0; v < 3; ++v)
        for (DWORD r : kRates[static_cast<std::size_t>(v)])
            if (r == rate) {
                version = static_cast<EMpegVersion>(v);
                return true;
            }
    return false;
}

int SamplesPerFrame(EMpegVersion version, int layer)
{
    if (layer == 1) return 384;
    return layer == 3 && version != EMpegVersion::V1 ? 576 : 1152;
}

// Frame length in bytes, the padding slot included.
DWORD FrameLength(EMpegVersion version, int layer, int kbps, DWORD rate, bool padding)
{
    const DWORD bps = static_cast<DWORD>(kbps) * 1000;
    if (layer == 1) return (12 * bps / rate + (padding ? 1 : 0)) * 4;
    const DWORD factor = layer == 3 && version != EMpegVersion::V1 ? 72 : 144;
    return factor * bps / rate + (padding ? 1 : 0);
}

struct SFrameHeader {
    int layer;
    DWORD length;
    int samples;
};

// The header at p, if it is a frame of this stream's version and rate:
// sync (11 bits), version (2), layer (2), protection (1) in bytes 0-1;
// bitrate (4), rate (2), padding (1) in byte 2. Free-format frames have no
// length of their own and are not taken.
bool ParseHeader(const BYTE* p, EMpegVersion version, DWORD rate, SFrameHeader& header)
{
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    static constexpr int kVersionCode[] = {0, 2, 3};  // V25, V2, V1 as coded
    if (((p[1] >> 3) & 3) != kVersionCode[static_cast<int>(version)]) return false;
    const int layerCode = (p[1] >> 1) & 3;
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    if (layerCode == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return false;
    if (kRates[static_cast<std::size_t>(version)][static_cast<std::size_t>(rateIndex)] != rate) return false;
    header.layer = 4 - layerCode;
    const int kbps = kBitrates[version == EMpegVersion::V1][static_cast<std::size_t>(header.layer - 1)]
                              [static_cast<std::size_t>(bitrateIndex - 1)];
    header.length = FrameLength(version, header.layer, kbps, rate, (p[2] & 2) != 0);
    header.samples = SamplesPerFrame(version, header.layer);
    return true;
}

class CMpegConversion final : public CCodecConversion {
public:
    CMpegConversion(EMpegVersion version, DWORD rate, int channels, DWORD blockSize)
        : m_version(version),
          m_rate(rate),
          m_frameBytesPerSample(static_cast<DWORD>(channels) * 2),
          m_blockSize(blockSize)
    {
        for (int layer = 1; layer <= 3; ++layer) {
            const auto& row = kBitrates[version == EMpegVersion::V1][static_cast<std::size_t>(layer - 1)];
            m_maxFrameLength = std::max(m_maxFrameLength, FrameLength(version, layer, row.back(), rate, true));
        }
    }
    ~CMpegConversion() override
    {
        if (m_handle) mpg123_delete(m_handle);
    }

    MMRESULT Init(int channels)
    {
        int err = MPG123_OK;
        m_handle = mpg123_new(nullptr, &err);
        if (!m_handle) return MMSYSERR_NOMEM;
        const long flags = MPG123_QUIET | MPG123_IGNORE_INFOFRAME | MPG123_NO_READAHEAD | MPG123_NO_RESYNC;
        if (mpg123_param(m_handle, MPG123_FLAGS, flags, 0) != MPG123_OK ||
            mpg123_param(m_handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS | MPG123_AUTO_RESAMPLE, 0) != MPG123_OK ||
            mpg123_format_none(m_handle) != MPG123_OK ||
            mpg123_format(m_handle, static_cast<long>(m_rate), channels == 1 ? MPG123_MONO : MPG123_STEREO,
                          MPG123_ENC_SIGNED_16) != MPG123_OK)
            return MMSYSERR_ERROR;
        return Restart();
    }

    MMRESULT Size(DWORD cbInput, DWORD& cbOutput, DWORD fdwSize) override
    {
        const std::uint64_t maxOutPerFrame = std::uint64_t{1152} * m_frameBytesPerSample;
        if (fdwSize == ACM_STREAMSIZEF_DESTINATION) {
            // Whole frames of the longest kind: that many bytes never give more.
            const std::uint64_t frames = cbInput / maxOutPerFrame;
            if (frames == 0) return ACMERR_NOTPOSSIBLE;
            return Clamp(frames * m_maxFrameLength, cbOutput);
        }
        // The most any layer gives: every frame the shortest of its layer,
        // one more for a frame held from the last call, and room for twenty
        // frames whatever the source size.
        std::uint64_t most = 20 * maxOutPerFrame;
        for (int layer = 1; layer <= 3; ++layer) {
            const auto& row = kBitrates[m_version == EMpegVersion::V1][static_cast<std::size_t>(layer - 1)];
            const std::uint64_t frames = cbInput / FrameLength(m_version, layer, row.front(), m_rate, false) + 1;
            most = std::max(most, frames * static_cast<DWORD>(SamplesPerFrame(m_version, layer)) * m_frameBytesPerSample);
        }
        return Clamp(most, cbOutput);
    }

    MMRESULT Convert(ACMSTREAMHEADER& header, DWORD fdwConvert) override
    {
        if (fdwConvert & ACM_STREAMCONVERTF_START)
            if (MMRESULT r = Restart(); r != MMSYSERR_NOERROR) return r;
        const bool end = (fdwConvert & ACM_STREAMCONVERTF_END) != 0;
        // The held bytes and the new ones, contiguous, with room to pad a
        // frame cut by the end of the source and to read a header anywhere.
        const DWORD held = m_held;
        const DWORD total = held + header.cbSrcLength;
        if (m_staging.size() < std::size_t{total} + m_maxFrameLength + 4)
            m_staging.resize(std::size_t{total} + m_maxFrameLength + 4);
        BYTE* const staging = m_staging.data();
        std::memcpy(staging + held, header.pbSrc, header.cbSrcLength);
        std::memset(staging + total, 0, 4);

        BYTE* out = header.pbDst;
        BYTE* const outEnd = header.pbDst + header.cbDstLength;
        DWORD pos = 0;           // the first byte not yet converted
        DWORD scan = 0;          // where a frame is looked for
        DWORD junk = m_junk;     // bytes of no frame since the last frame
        DWORD junkAtPos = junk;
        bool stopped = false;
        while (scan < total) {
            SFrameHeader frame{};
            const EFound found = FrameAt(staging, scan, total, end, frame);
            if (found == EFound::NeedMore) break;  // held for the next call
            if (found == EFound::None) {
                ++scan;
                m_resyncing = true;
                // Each frame's worth of bytes that are no frame is a frame of
                // silence as soon as it is passed.
                if (m_lastFrameLength && ++junk == m_lastFrameLength) {
                    if (static_cast<std::uint64_t>(outEnd - out) < m_lastFrameOut) {
                        stopped = true;
                        break;
                    }
                    out = Silence(out, m_lastFrameOut);
                    pos = scan;
                    junk = junkAtPos = 0;
                }
                continue;
            }
            const DWORD available = std::min(frame.length, total - scan);
            const DWORD frameOut = static_cast<DWORD>(frame.samples) * m_frameBytesPerSample;
            const DWORD silent = SilentFramesFor(junk);
            if (static_cast<std::uint64_t>(outEnd - out) < std::uint64_t{silent + 1} * frameOut) {
                stopped = true;
                break;
            }
            out = Silence(out, silent * frameOut);
            // A frame cut by the end of the source: the rest of it as zeros.
            std::memset(staging + scan + available, 0, frame.length - available);
            out = DecodeFrame(staging + scan, frame.length, out, frameOut);
            m_lastFrameLength = frame.length;
            m_lastFrameOut = frameOut;
            m_layer = frame.layer;
            m_resyncing = false;
            scan += available;
            pos = scan;
            junk = junkAtPos = 0;
        }
        if (end && !stopped) {
            // Trailing bytes that hold no frame: silence as for any other gap.
            const DWORD silent = SilentFramesFor(junk);
            if (static_cast<std::uint64_t>(outEnd - out) >= std::uint64_t{silent} * m_lastFrameOut)
                out = Silence(out, silent * m_lastFrameOut);
            else
                stopped = true;
        }
        if (stopped) {
            // The bytes from pos on go back to the caller, as far as they are
            // new; held ones stay held.
            header.cbSrcLengthUsed = pos > held ? pos - held : 0;
            m_held = pos < held ? held - pos : 0;
            m_junk = junkAtPos;
        } else {
            // Bytes of no frame are used up; a frame begun is held.
            header.cbSrcLengthUsed = header.cbSrcLength;
            m_held = end ? 0 : total - scan;
            m_junk = end ? 0 : junk;
            pos = scan;
        }
        std::memmove(staging, staging + pos, m_held);
        header.cbDstLengthUsed = static_cast<DWORD>(out - header.pbDst);
        return MMSYSERR_NOERROR;
    }

private:
    enum class EFound { None, Frame, NeedMore };

    // Whether a frame of this stream starts at scan. After bytes that were
    // no frame, a header counts only when the next one follows it (or the
    // source ends), so a sync pattern inside damaged data is not taken.
    EFound FrameAt(const BYTE* staging, DWORD scan, DWORD total, bool end, SFrameHeader& frame) const
    {
        if (total - scan < 4 && !end) return EFound::NeedMore;  // may yet be a header
        if (!ParseHeader(staging + scan, m_version, m_rate, frame) || (m_layer && frame.layer != m_layer))
            return EFound::None;
        const std::uint64_t next = std::uint64_t{scan} + frame.length;
        if (next + 4 > total) return end ? EFound::Frame : EFound::NeedMore;
        if (!m_resyncing) return EFound::Frame;
        SFrameHeader following{};
        return ParseHeader(staging + next, m_version, m_rate, following) && following.layer == frame.layer
                   ? EFound::Frame
                   : EFound::None;
    }

    static MMRESULT Clamp(std::uint64_t value, DWORD& out)
    {
        if (value > 0x7FFFFFFF) return ACMERR_NOTPOSSIBLE;
        out = static_cast<DWORD>(value);
        return MMSYSERR_NOERROR;
    }

    // The rest of a gap shorter than a frame: a frame of silence when it is
    // at least half the last frame's length, none for a stray byte or two.
    DWORD SilentFramesFor(DWORD junk) const
    {
        return m_lastFrameLength && junk >= (m_lastFrameLength + 1) / 2 ? 1 : 0;
    }

    MMRESULT Restart()
    {
        m_held = 0;
        m_junk = 0;
        // Until a frame is seen, gaps are measured in frames of the format's
        // block size, Layer III ones.
        m_lastFrameLength = m_blockSize;
        m_lastFrameOut = static_cast<DWORD>(SamplesPerFrame(m_version, 3)) * m_frameBytesPerSample;
        m_layer = 0;
        m_resyncing = false;
        return mpg123_open_feed(m_handle) == MPG123_OK ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
    }

    static BYTE* Silence(BYTE* out, DWORD bytes)
    {
        std::memset(out, 0, bytes);
        return out + bytes;
    }

    // Decodes one whole frame into exactly frameOut bytes at out.
    BYTE* DecodeFrame(const BYTE* frame, DWORD length, BYTE* out, DWORD frameOut)
    {
        DWORD got = 0;
        bool failed = mpg123_feed(m_handle, frame, length) != MPG123_OK;
        while (!failed) {
            off_t number = 0;
            unsigned char* audio = nullptr;
            std::size_t bytes = 0;
            const int r = mpg123_decode_frame(m_handle, &number, &audio, &bytes);
            if (r == MPG123_NEED_MORE) break;
            if (r == MPG123_NEW_FORMAT) continue;
            if (r != MPG123_OK) {
                failed = true;
                break;
            }
            const DWORD take = static_cast<DWORD>(std::min<std::size_t>(bytes, frameOut - got));
            std::memcpy(out + got, audio, take);
            got += take;
        }
        std::memset(out + got, 0, frameOut - got);
        // A frame the library refused may leave it out of step with the
        // frames cut here: start it afresh on the next frame.
        long left = 0;
        double unused = 0;
        if (failed || (mpg123_getstate(m_handle, MPG123_BUFFERFILL, &left, &unused) == MPG123_OK && left > 0))
            mpg123_open_feed(m_handle);
        return out + frameOut;
    }

    mpg123_handle* m_handle = nullptr;
    const EMpegVersion m_version;
    const DWORD m_rate;
    const DWORD m_frameBytesPerSample;  // output bytes of one sample of every channel
    const DWORD m_blockSize;            // the format's frame length, 0 if it gives none
    DWORD m_maxFrameLength = 0;         // the longest frame any layer has at this rate
    std::vector<BYTE> m_staging;        // held bytes of a split frame, then the new source bytes
    DWORD m_held = 0;                   // bytes held at the start of m_staging
    DWORD m_junk = 0;                   // bytes of no frame passed since the last frame
    DWORD m_lastFrameLength = 0;        // of the last frame decoded, to measure gaps by
    DWORD m_lastFrameOut = 0;           // its PCM bytes
    int m_layer = 0;                    // of the frames so far, 0 before the first
    bool m_resyncing = false;           // bytes of no frame came since the last frame
};

// nBlockSize of an MPEGLAYER3WAVEFORMAT record (after wID and fdwFlags), when
// it is one and names a length a frame can have.
DWORD BlockSizeOf(const WAVEFORMATEX& format)
{
    if (format.cbSize < 12) return 0;
    const BYTE* extra = reinterpret_cast<const BYTE*>(&format) + sizeof(WAVEFORMATEX);
    const DWORD blockSize = DWORD{extra[6]} | DWORD{extra[7]} << 8;
    return blockSize >= 24 ? blockSize : 0;
}

class CMpegAudioDriver final : public ICodecDriver {
public:
    WORD FormatTag() const override { return WAVE_FORMAT_MPEGLAYER3; }
    const char16_t* Name() const override { return u"MPEG Layer-3"; }
    MMRESULT Accepts(const WAVEFORMATEX& source, const WAVEFORMATEX& destination) const override
    {
        EMpegVersion version = EMpegVersion::V1;
        if (source.nChannels < 1 || source.nChannels > 2 || !VersionOfRate(source.nSamplesPerSec, version) ||
            !IsPcm16Of(source, destination))
            return ACMERR_NOTPOSSIBLE;
        return MMSYSERR_NOERROR;
    }
    MMRESULT Open(const WAVEFORMATEX& source, const WAVEFORMATEX&,
                  std::unique_ptr<CCodecConversion>& conversion) const override
    {
        EMpegVersion version = EMpegVersion::V1;
        VersionOfRate(source.nSamplesPerSec, version);
        auto mpeg = std::make_unique<CMpegConversion>(version, source.nSamplesPerSec, source.nChannels,
                                                      BlockSizeOf(source));
        if (MMRESULT r = mpeg->Init(source.nChannels); r != MMSYSERR_NOERROR) return r;
        conversion = std::move(mpeg);
        return MMSYSERR_NOERROR;
    }
};

}  // namespace

const ICodecDriver& MpegAudioDriver()
{
    static const CMpegAudioDriver driver;
    return driver;
}

}  // namespace mevo

// The decoder's frame index, duration and time range: where in the source a
// time range starts and ends, and how much decoded PCM comes before it.
#include "decoder/mevo_audio_decoder.h"

#include <mevoaudec/bstr.h>

#include "decoder/decoder_formats.h"
#include "indexer/frame_index_file.h"
#include "platform/codec/adpcm_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

#pragma pack(push, 1)
// Packed so that the bytes match the record codecs read: the 18-byte header and 12 bytes of
// extension, 30 in all. Default alignment would put padding in front of fdwFlags.
struct MPEGLAYER3WAVEFORMAT {
    WAVEFORMATEX wfx;
    WORD wID;
    DWORD fdwFlags;
    WORD nBlockSize;
    WORD nFramesPerBlock;
    WORD nCodecDelay;
};
#pragma pack(pop)
static_assert(sizeof(MPEGLAYER3WAVEFORMAT) == 30);

constexpr WORD MPEGLAYER3_ID_MPEG = 1;
constexpr DWORD MPEGLAYER3_FLAG_PADDING_OFF = 2;
constexpr WORD kMpegCodecDelay = 1393;
// Frames decoded ahead of a range at most, to fill the bit reservoir.
constexpr std::uint64_t kMaxPreRollFrames = 10;

// Builds a complete input record from the index values, which gives the object a format without
// SetInFormat.
std::vector<BYTE> MpegLayer3Format(const mevo::FrameIndexFormat& index)
{
    MPEGLAYER3WAVEFORMAT f{};
    f.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    f.wfx.nChannels = index.channels;
    f.wfx.nSamplesPerSec = index.sampleRate;
    f.wfx.nAvgBytesPerSec = index.averageBytesPerSecond;
    f.wfx.nBlockAlign = index.blockAlignment;
    f.wfx.wBitsPerSample = 0;
    // 30 - 18 = 12, the bytes that follow the plain header.
    f.wfx.cbSize = sizeof f - sizeof f.wfx;
    f.wID = MPEGLAYER3_ID_MPEG;
    f.fdwFlags = MPEGLAYER3_FLAG_PADDING_OFF;
    f.nBlockSize = index.blockSize;
    f.nFramesPerBlock = 1;
    f.nCodecDelay = kMpegCodecDelay;
    std::vector<BYTE> record(sizeof f);
    std::memcpy(record.data(), &f, sizeof f);
    return record;
}

// The samples-per-block word after cbSize, 0 when the record has none.
DWORD SamplesPerBlock(const std::vector<BYTE>& record)
{
    WAVEFORMATEX head;
    std::memcpy(&head, record.data(), sizeof head);
    // Both the claimed and the real size must cover the word. It is read low byte first: F4 07
    // gives 0x07F4 = 2036.
    if (head.cbSize < 2 || record.size() < sizeof head + 2) return 0;
    return DWORD{record[sizeof head]} | DWORD{record[sizeof head + 1]} << 8;
}

// Byte positions cross the interface as 32-bit patterns.
LONG Position(std::uint64_t value) { return static_cast<LONG>(static_cast<std::uint32_t>(value)); }

}  // namespace

STDMETHODIMP CMevoAudioDecoder::SetIndexFile(BSTR bstrIndexFilePath, BSTR bstrSourceFilePath)
try {
    // The stream and the sizes go before the index is read. Even when a failed read keeps the
    // format, codec input needs another Init before Convert.
    m_codec.Close();
    m_inputBufferSize = m_outputBufferSize = 0;
    mevo::CFrameIndexFile index;
    const HRESULT hr = index.Read(mevo::BstrToUtf8(bstrIndexFilePath), mevo::BstrToUtf8(bstrSourceFilePath));
    if (FAILED(hr)) {
        // Refused content leaves no format; files that could not be opened
        // leave the object as it was.
        if (hr != HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) && hr != HRESULT_FROM_WIN32(ERROR_OPEN_FAILED)) {
            m_inputFormat.clear();
            m_frameOffsets.clear();
            m_g711Table = nullptr;
        }
        return hr;
    }
    // The steps that allocate come before the format is replaced, so the new record is never held
    // without its frame offsets.
    std::vector<BYTE> format = MpegLayer3Format(index.Format());
    m_frameOffsets.assign(index.Positions().begin(), index.Positions().end());
    m_inputFormat = std::move(format);
    m_g711Table = nullptr;
    m_samplesPerFrame = index.Format().samplesPerFrame;
    m_lastFrameSize = index.Format().lastFrameLength;
    return S_OK;
}
MEVO_CATCH_RETURN_HRESULT

HRESULT CMevoAudioDecoder::SampleCount(std::uint64_t& samples) const
{
    const WAVEFORMATEX* in = InputFormat();
    const WORD tag = in->wFormatTag;
    if (tag == WAVE_FORMAT_MPEGLAYER3) {
        if (m_frameOffsets.empty()) return E_FAIL;
        if (m_samplesPerFrame == 0) return E_UNEXPECTED;
        // Widened before the product: 4000000 frames of 1152 samples make 4608000000, more than 32
        // bits hold.
        samples = std::uint64_t{m_frameOffsets.size()} * m_samplesPerFrame;
        return S_OK;
    }
    if (mevo::IsAdpcm(tag) || mevo::IsG711(tag)) {
        if (m_totalAudioBytes == 0 || in->nChannels * in->wBitsPerSample == 0) return E_UNEXPECTED;
        if (mevo::IsG711(tag)) {
            // Samples per channel: 8000 bytes of 8-bit stereo give 8000 * 8 / 16 = 4000.
            samples = std::uint64_t{m_totalAudioBytes} * 8 / (DWORD{in->nChannels} * in->wBitsPerSample);
            return S_OK;
        }
        // Whole blocks and the samples of a partial last one.
        const DWORD perBlock = SamplesPerBlock(m_inputFormat);
        if (perBlock == 0) return E_UNEXPECTED;
        // With 1024-byte blocks, 2500 bytes are two whole blocks and a tail of 452 bytes, whose
        // samples are counted separately and capped at one block's worth.
        const DWORD tail = m_totalAudioBytes % in->nBlockAlign;
        samples = std::uint64_t{m_totalAudioBytes / in->nBlockAlign} * perBlock +
                  std::min(perBlock, mevo::AdpcmSamplesInBlock(tag, in->nChannels, tail));
        return S_OK;
    }
    // Reached by tags other than MPEG Layer 3, ADPCM and G.711, whose length cannot be worked out
    // here. Without the support check that counts as success with 0 samples.
    if (m_checkSupported) return E_NOTIMPL;
    samples = 0;
    return S_OK;
}

STDMETHODIMP CMevoAudioDecoder::GetDuration(double* pSec)
{
    if (!pSec) return E_POINTER;
    if (!HasInputFormat()) return E_UNEXPECTED;
    std::uint64_t samples = 0;
    const HRESULT hr = SampleCount(samples);
    // This error still sets a duration of 0; the others leave *pSec untouched.
    if (hr == E_NOTIMPL) *pSec = 0.0;
    if (FAILED(hr)) return hr;
    *pSec = static_cast<double>(samples) / InputFormat()->nSamplesPerSec;
    return S_OK;
}

STDMETHODIMP CMevoAudioDecoder::Init(double dTimeStart, double dTimeStop, LONG* pStartPos, LONG* pStopPos,
                                     LONG* pNumSkipBytes)
try {
    if (!pStartPos || !pStopPos || !pNumSkipBytes) return E_POINTER;
    if (!HasInputFormat()) return E_UNEXPECTED;
    // Comparisons with NaN are false, so it would slip through the range tests below and reach the
    // integer casts, where its result is undefined.
    if (std::isnan(dTimeStart) || std::isnan(dTimeStop)) return E_INVALIDARG;
    const WAVEFORMATEX* in = InputFormat();
    const WORD tag = in->wFormatTag;
    if (mevo::IsG711(tag) && in->nChannels > 2) return E_INVALIDARG;
    // Zero and negative times both pass as the whole stream. The stop position is then the byte
    // total given to SetInFormat, and no duration is needed.
    if (!m_checkSupported) {
        // Only the whole stream.
        if (dTimeStart > 0 || dTimeStop > 0) return E_INVALIDARG;
        if (mevo::IsG711(tag))
            SetG711BufferSizes();
        else if (FAILED(OpenCodecStream()))
            return E_FAIL;
        *pStartPos = 0;
        *pStopPos = Position(m_totalAudioBytes);
        *pNumSkipBytes = 0;
        return S_OK;
    }
    double duration = 0;
    if (HRESULT hr = GetDuration(&duration); FAILED(hr)) return hr;
    if (dTimeStart < 0 || dTimeStart >= duration) return E_INVALIDARG;
    double stop = duration;
    // A negative stop, or one at or past the end, means the end of the stream.
    if (dTimeStop >= 0 && dTimeStop < duration) {
        if (dTimeStart >= dTimeStop) return E_INVALIDARG;
        stop = dTimeStop;
    }
    const double rate = in->nSamplesPerSec;
    // The checks above leave no negative time, so the casts only cut off fractions: 0.5 s at 44100
    // Hz is sample 22050.
    const auto s0 = static_cast<std::uint64_t>(rate * dTimeStart);
    const auto s1 = static_cast<std::uint64_t>(rate * stop);
    if (tag == WAVE_FORMAT_MPEGLAYER3) return InitMpeg(s0, s1, pStartPos, pStopPos, pNumSkipBytes);
    if (mevo::IsAdpcm(tag)) return InitAdpcm(s0, s1, pStartPos, pStopPos, pNumSkipBytes);
    return InitG711(s0, s1, pStartPos, pStopPos, pNumSkipBytes);
}
MEVO_CATCH_RETURN_HRESULT

HRESULT CMevoAudioDecoder::InitMpeg(std::uint64_t s0, std::uint64_t s1, LONG* pStartPos, LONG* pStopPos,
                                    LONG* pNumSkipBytes)
{
    const std::uint64_t n = m_frameOffsets.size();
    if (n == 0 || m_samplesPerFrame == 0 || m_lastFrameSize == 0) return E_FAIL;
    const std::uint64_t perFrame = m_samplesPerFrame;
    // A start that rounds onto the end still names the last frame.
    const std::uint64_t f0 = std::min(s0 / perFrame, n - 1);
    // f1 is the first frame after the range. With 1152 samples a frame, s0 = 3000 gives f0 = 2,
    // and s1 = 5000 gives 4 with a remainder, so f1 = 5; s1 = 4608 would stay at 4. The test
    // against f0 keeps at least one frame in a very short range.
    std::uint64_t f1 = s1 / perFrame;
    if (s1 % perFrame != 0 || f1 == f0) ++f1;
    // No offset follows the last frame, so a range that reaches it stops at that frame's start
    // plus its length.
    const std::uint64_t stopPos =
        f1 < n ? m_frameOffsets[f1] : std::uint64_t{m_frameOffsets[n - 1]} + m_lastFrameSize;
    // Has to come before the pre-roll is worked out, because it sets m_outputBufferSize.
    if (FAILED(OpenCodecStream())) return E_FAIL;
    // Frames ahead of the range fill the bit reservoir: half of what one
    // output buffer holds, at most ten.
    const WAVEFORMATEX out = OutputFormat();
    // A 36864-byte output buffer with 4-byte PCM blocks and 1152 samples a frame holds k = 36864 /
    // 4608 = 8 frames, so up to 4 are decoded ahead.
    const std::uint64_t k = m_outputBufferSize / (std::uint64_t{out.nBlockAlign} * perFrame);
    // The inner minimum with f0 keeps the result from going below frame 0: f0 = 2 with 4 frames
    // allowed gives first = 0. For s0 = 3000 the caller then drops 3000 * 4 = 12000 bytes of PCM.
    const std::uint64_t first = f0 - std::min(f0, std::min(k / 2, kMaxPreRollFrames));
    *pStartPos = Position(m_frameOffsets[first]);
    *pStopPos = Position(stopPos);
    *pNumSkipBytes = static_cast<LONG>((s0 - first * perFrame) * out.nBlockAlign);
    return S_OK;
}

HRESULT CMevoAudioDecoder::InitAdpcm(std::uint64_t s0, std::uint64_t s1, LONG* pStartPos, LONG* pStopPos,
                                     LONG* pNumSkipBytes)
{
    const WAVEFORMATEX* in = InputFormat();
    if (in->nBlockAlign == 0) return E_UNEXPECTED;
    // Not zero when called from Init, since the duration taken there already fails for a record
    // without this word; the divisions below depend on it.
    const std::uint64_t perBlock = SamplesPerBlock(m_inputFormat);
    const std::uint64_t align = in->nBlockAlign;
    if (FAILED(OpenCodecStream())) return E_FAIL;
    const WAVEFORMATEX out = OutputFormat();
    // ADPCM blocks carry their own decoder state, so decoding starts at the block that holds s0,
    // with no pre-roll. With 505 samples in a 256-byte mono block, s0 = 1200 gives block 2, byte
    // 512, and 190 samples or 380 PCM bytes to skip.
    const std::uint64_t q0 = s0 / perBlock;
    std::uint64_t q1 = s1 / perBlock;
    // Rounds up to the end of the block that holds the stop: s1 = 2000 is block 3 with a
    // remainder, so q1 = 4 and the stop is byte 1024.
    if (s1 % perBlock != 0 || q1 == q0) ++q1;
    // The partial last block ends the data, not a whole block past it.
    *pStartPos = Position(q0 * align);
    *pStopPos = Position(std::min<std::uint64_t>(q1 * align, m_totalAudioBytes));
    *pNumSkipBytes = static_cast<LONG>(s0 % perBlock * out.nBlockAlign);
    return S_OK;
}

HRESULT CMevoAudioDecoder::InitG711(std::uint64_t s0, std::uint64_t s1, LONG* pStartPos, LONG* pStopPos,
                                    LONG* pNumSkipBytes)
{
    const WAVEFORMATEX* in = InputFormat();
    if (in->nBlockAlign == 0) return E_UNEXPECTED;
    // G.711 frames have a fixed size, so a sample number maps straight to a byte and nothing is
    // skipped: in 8-bit stereo, sample 4000 starts at byte 8000.
    const std::uint64_t frameBytes = DWORD{in->nChannels} * in->wBitsPerSample / 8;
    const std::uint64_t start = s0 * frameBytes;
    const std::uint64_t stop = std::min<std::uint64_t>(s1 * frameBytes, m_totalAudioBytes);
    // A position of 4 GiB or more has no 32-bit pattern. It is refused before the buffer sizes
    // change.
    if (start >= (std::uint64_t{1} << 32) || stop >= (std::uint64_t{1} << 32)) return E_INVALIDARG;
    SetG711BufferSizes();
    *pStartPos = Position(start);
    *pStopPos = Position(stop);
    *pNumSkipBytes = 0;
    return S_OK;
}

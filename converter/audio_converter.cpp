// CMevoAudioConverter: construction, formats, routine selection, buffer sizes,
// Convert, Stop, Reset and the resampler settings.
#include "converter/audio_converter.h"

#include "converter/pcm/block_routines.h"
#include "converter/format_acceptance.h"
#include "converter/pcm/pcm24_packer.h"
#include "converter/pcm/sample_limit.h"

#include <climits>
#include <new>

namespace {

// A format record as the caller declared it: nSize bytes, kept whole, read
// through an 18-byte view whose missing tail (a 16-byte record) is zero.
std::unique_ptr<BYTE[]> CopyFormat(const BYTE* pFormat, LONG nSize)
{
    // The cast needs a size that is not negative; SetFormats has refused those before it calls
    // this.
    const size_t nBytes = static_cast<size_t>(nSize);
    // A failed allocation gives null instead of throwing, and SetFormats turns that into
    // E_OUTOFMEMORY.
    std::unique_ptr<BYTE[]> copy(new (std::nothrow) BYTE[std::max(nBytes, sizeof(WAVEFORMATEX))]());
    if (copy) std::memcpy(copy.get(), pFormat, nBytes);
    return copy;
}

WAVEFORMATEX ViewFormat(const BYTE* pFormat, LONG nSize)
{
    WAVEFORMATEX format{};
    // Copying into a local record puts no alignment demand on the caller's pointer, and a longer
    // extensible record is cut to its first 18 bytes.
    std::memcpy(&format, pFormat, std::min(static_cast<size_t>(nSize), sizeof format));
    return format;
}

bool Is24BitPcm(const WAVEFORMATEX& format)
{
    return format.wFormatTag == WAVE_FORMAT_PCM && format.wBitsPerSample == 24;
}

}  // namespace

// Reset gives m_nPending its starting value, so a new converter begins in the state that a later
// Reset returns it to.
CMevoAudioConverter::CMevoAudioConverter() { Reset(); }

CMevoAudioConverter::~CMevoAudioConverter() = default;

HRESULT CMevoAudioConverter::FinalConstruct()
{
    HRESULT hr = m_marshaler.Create(static_cast<IUnknown*>(static_cast<IMevoAudioConverter*>(this)));
    if (FAILED(hr)) return hr;
    // The default quality is set here, where a failure can be returned, which a constructor could
    // not do.
    return SetQuality(eResqDefault);
}

HRESULT CMevoAudioConverter::QueryInterfaceExtra(REFIID riid, void** ppv) { return m_marshaler.QueryMarshal(riid, ppv); }

STDMETHODIMP CMevoAudioConverter::SetQuality(LONG nResampleQuality)
try {
    return m_resampler.SetQuality(nResampleQuality);
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CMevoAudioConverter::SetFilter(LONG bOn, LONG nFilterQuality)
try {
    return m_resampler.SetFilter(bOn, nFilterQuality);
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CMevoAudioConverter::SetFormats(LONG nFmtSizeIn, BYTE* pWaveFormatExIn, LONG nFmtSizeOut,
                                             BYTE* pWaveFormatExOut)
try {
    // A negative size would pass an unsigned comparison and then name a
    // copy of gigabytes: refused like any size below a record.
    if (nFmtSizeIn < 16 || nFmtSizeOut < static_cast<LONG>(sizeof(WAVEFORMATEX))) return E_INVALIDARG;
    // The sizes are judged first, so a bad size gives E_INVALIDARG even when a pointer is null as
    // well.
    if (!pWaveFormatExIn || !pWaveFormatExOut) return E_POINTER;
    const WAVEFORMATEX in = ViewFormat(pWaveFormatExIn, nFmtSizeIn);
    const WAVEFORMATEX out = ViewFormat(pWaveFormatExOut, nFmtSizeOut);
    if (!mevo::IsAcceptedFormat(in, nFmtSizeIn, false) || !mevo::IsAcceptedFormat(out, nFmtSizeOut, true))
        return E_INVALIDARG;
    // The resampler writes only float or 16-bit samples.
    if (Is24BitPcm(out) && in.nSamplesPerSec != out.nSamplesPerSec) return E_INVALIDARG;

    // Everything that can fail comes first, built aside: the copies, then
    // the resampler's design, which it takes over only once it all exists.
    // A failure leaves the old formats and settings in place.
    auto copyIn = CopyFormat(pWaveFormatExIn, nFmtSizeIn);
    auto copyOut = CopyFormat(pWaveFormatExOut, nFmtSizeOut);
    // Returning here is harmless to the running setup: no member has been changed yet, and the
    // copies free themselves.
    if (!copyIn || !copyOut) return E_OUTOFMEMORY;
    // Only a change of rate needs the resampler. With equal rates it is touched only if resampling
    // was on before, which SetResamplerRatio can also have caused.
    const bool bResample = in.nSamplesPerSec != out.nSamplesPerSec;
    if (bResample)
        m_resampler.SetRates(in.nSamplesPerSec, out.nSamplesPerSec, out.nChannels);
    else if (m_bResampling)
        m_resampler.SetRates(0, 0, 1);
    // An exception from SetRates skips this line and the moves below, so the flag and the stored
    // formats still belong together.
    m_bResampling = bResample ? TRUE : FALSE;

    m_pFormatIn = std::move(copyIn);
    m_pFormatOut = std::move(copyOut);
    // The caller's block alignment is not trusted; 20-bit samples take 3 bytes.
    auto* pIn = reinterpret_cast<WAVEFORMATEX*>(m_pFormatIn.get());
    auto* pOut = reinterpret_cast<WAVEFORMATEX*>(m_pFormatOut.get());
    // For 20-bit stereo the plain formula would give 2 * 20 / 8 = 5, while two samples of 3 bytes
    // need 6. Buffer sizes and frame counts are all derived from this field.
    pIn->nBlockAlign = static_cast<WORD>(pIn->wBitsPerSample == 20 ? 3 * pIn->nChannels
                                                                    : pIn->nChannels * pIn->wBitsPerSample / 8);
    pOut->nBlockAlign = static_cast<WORD>(pOut->nChannels * pOut->wBitsPerSample / 8);

    SetVolume(1.0);
    ClearFadesForNewFormats();
    // Pending bytes belong to a frame of the old format and must not be joined to input in the new
    // one.
    Reset();
    // Runs last because the choice depends on the new formats, the gains and the DC offsets as the
    // calls above leave them.
    SelectRoutines();
    return S_OK;
}
MEVO_CATCH_RETURN_HRESULT

void CMevoAudioConverter::SelectRoutines()
{
    // Cleared first, so that without formats the pointers stay null; Convert refuses to run with
    // null routines.
    m_pfnAnalyze = nullptr;
    m_pfnConvertFinal = nullptr;
    m_pfnConvertFloat = nullptr;
    m_pfnFrameGains = nullptr;
    if (!IsConfigured()) return;

    const WAVEFORMATEX& in = *InputFormat();
    const WAVEFORMATEX& out = *OutputFormat();
    const mevo::ESampleFormat format = mevo::SampleFormatOf(in);
    SelectAnalysisRoutine();

    const int nIn = in.nChannels;
    const int nOut = out.nChannels;
    // Chosen for every pair of formats, because resampling and 24-bit output both start from float
    // samples.
    m_pfnConvertFloat = mevo::BlockFloatRoutineFor(format, nIn, nOut);
    m_pfnFrameGains = mevo::SelectFrameGainRoutine(out.wFormatTag == WAVE_FORMAT_IEEE_FLOAT, nOut);
    using mevo::IsNear;
    // Neutral means that mixing would change nothing: no DC offset, each channel at gain 1 and no
    // crossfeed. For mono input only the left offset and fLL are looked at.
    const bool bNeutral = nIn == 1 ? IsNear(m_fDCL, 0.0f) && IsNear(m_gains.fLL, 1.0f)
                                   : IsNear(m_fDCL, 0.0f) && IsNear(m_fDCR, 0.0f) && IsNear(m_gains.fLL, 1.0f) &&
                                         IsNear(m_gains.fRR, 1.0f) && IsNear(m_gains.fLR, 0.0f) &&
                                         IsNear(m_gains.fRL, 0.0f);
    // Bytes are copied only if the format stays the same and the mix is neutral. 16-bit stereo to
    // 16-bit stereo is copied at gain 1, but at gain 0.5 it takes the 16-bit block routine. What
    // is left shares the float routine; Convert does not use m_pfnConvertFinal for 24-bit output.
    if (in.wFormatTag == out.wFormatTag && nIn == nOut && in.wBitsPerSample == out.wBitsPerSample && bNeutral)
        m_pfnConvertFinal = mevo::ByteCopyRoutine();
    else if (out.wFormatTag == WAVE_FORMAT_PCM && out.wBitsPerSample == 16)
        m_pfnConvertFinal = mevo::Block16RoutineFor(format, nIn, nOut);
    else
        m_pfnConvertFinal = m_pfnConvertFloat;
}

STDMETHODIMP CMevoAudioConverter::InOutBufferSize(LONG nInputBufSizeBytes, LONG* pnOutputBufSizeBytes)
try {
    if (!pnOutputBufSizeBytes) return E_POINTER;
    if (!IsConfigured()) return E_ACCESSDENIED;
    // At least one byte is needed, since the rounding below subtracts one before it divides.
    if (nInputBufSizeBytes < 1) return E_INVALIDARG;
    const LONG nInAlign = InputFormat()->nBlockAlign;
    const LONG nOutAlign = OutputFormat()->nBlockAlign;
    // Rounded up to make room for a frame completed by pending bytes: with 4-byte frames, 5 new
    // bytes and 3 pending ones make 2 frames, and (5 - 1) / 4 + 1 = 2.
    const LONG nFrames = (nInputBufSizeBytes - 1) / nInAlign + 1;
    if (m_bResampling) {
        *pnOutputBufSizeBytes = m_resampler.OutputCapacity(nFrames, nOutAlign);
        return S_OK;
    }
    // A capacity beyond 32 bits cannot be given or met.
    const long long nBytes = static_cast<long long>(nFrames) * nOutAlign;
    // Output frames can be larger than input frames: 300000000 frames of 1 byte become 2400000000
    // bytes at 8 bytes each, more than a LONG holds.
    if (nBytes > LONG_MAX) return E_INVALIDARG;
    *pnOutputBufSizeBytes = static_cast<LONG>(nBytes);
    return S_OK;
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CMevoAudioConverter::Reset()
try {
    // Drops the bytes of an unfinished frame; the formats stay set, so conversion can go on
    // without another SetFormats.
    m_nPending = 0;
    ResetStagesAndStatistics();
    m_resampler.Reset();
    return S_OK;
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CMevoAudioConverter::Convert(LONG nInDataSizeBytes, BYTE* pInData, LONG nOutBufSizeBytes, BYTE* pOutData,
                                          LONG* pnOutDataSizeBytes)
try {
    if (!pInData || !pOutData || !pnOutDataSizeBytes) return E_POINTER;
    LONG nCapacity = 0;
    // Also does the checking for this method: it refuses a missing setup and an input size below
    // 1, which the divisions below rely on.
    HRESULT hr = InOutBufferSize(nInDataSizeBytes, &nCapacity);
    if (FAILED(hr)) return hr;
    // Checked before a frame is consumed, so a refused call can be repeated with a larger buffer.
    // It must come first also because the conversion routines below are given no buffer size.
    if (nOutBufSizeBytes < nCapacity) return E_INVALIDARG;
    if (!m_pfnConvertFinal || !m_pfnConvertFloat) return E_ACCESSDENIED;

    const WAVEFORMATEX& in = *InputFormat();
    const WAVEFORMATEX& out = *OutputFormat();
    const bool b24BitOut = Is24BitPcm(out);
    LONG nOutBytes = 0;
    // The direct path writes straight to the caller's buffer. Resampling and 24-bit output go
    // through float samples in m_floatScratch first.
    if (!m_bResampling && !b24BitOut) {
        // Taken once, so that all blocks of this call are mixed with the same values.
        const mevo::SBlockMix mix = Mix();
        ConsumeFrames(nInDataSizeBytes, pInData, [&](const BYTE* pFrames, LONG nFrames) {
            m_pfnConvertFinal(nFrames, pFrames, pOutData + nOutBytes, mix);
            // Moves the write position on, so that a further block lands behind this one.
            nOutBytes += nFrames * out.nBlockAlign;
        });
    } else {
        // Four bytes per float in the output's channel count, because the float routine mixes the
        // channels before the resampler sees them: 100 input frames to stereo need 800 bytes.
        const long long nScratchBytes =
            (static_cast<long long>(nInDataSizeBytes - 1) / in.nBlockAlign + 1) * 4 * out.nChannels;
        // The scratch can be too large where the output is not: 600000000 mono frames take
        // 1800000000 bytes at 24 bits but 2400000000 as floats.
        if (nScratchBytes > LONG_MAX) return E_OUTOFMEMORY;
        // The scratch is kept between calls and replaced only when it is too small; its old
        // contents are not needed.
        if (m_floatScratch.Size() < nScratchBytes && !m_floatScratch.Allocate(static_cast<LONG>(nScratchBytes)))
            return E_OUTOFMEMORY;
        auto* pScratch = reinterpret_cast<float*>(m_floatScratch.Data());
        LONG nFrames = 0;
        const mevo::SBlockMix mix = Mix();
        ConsumeFrames(nInDataSizeBytes, pInData, [&](const BYTE* pFrames, LONG nBlockFrames) {
            // pScratch counts in floats, so the offset is frames times channels: the third stereo
            // frame starts at index 4.
            m_pfnConvertFloat(nBlockFrames, pFrames, reinterpret_cast<BYTE*>(pScratch + nFrames * out.nChannels), mix);
            nFrames += nBlockFrames;
        });
        // Input too short to complete a frame leaves nothing to process; the call then succeeds
        // with 0 bytes of output.
        if (nFrames > 0) {
            if (m_bResampling) {
                const bool bFloatOut = out.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
                LONG nResampled = 0;
                hr = m_resampler.Process(pScratch, nFrames, pOutData, bFloatOut, out.nChannels, &nResampled);
                if (FAILED(hr)) return hr;
                // The resampler reports frames, while the caller is told bytes.
                nOutBytes = nResampled * out.nBlockAlign;
            } else {
                hr = mevo::PackPcm24(pScratch, nFrames, out.nChannels, out.nBlockAlign, pOutData, &nOutBytes);
                if (FAILED(hr)) return hr;
            }
        }
    }

    *pnOutDataSizeBytes = nOutBytes;
    const LONG nOutFrames = nOutBytes / out.nBlockAlign;
    // Runs over the finished output in the caller's buffer, after its size has been stored; 24-bit
    // output is left out.
    if (nOutFrames > 0 && !b24BitOut) RunOutputStages(pOutData, nOutFrames);
    return S_OK;
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CMevoAudioConverter::Stop(LONG nOutBufSizeBytes, BYTE* pOutData, LONG* pnOutDataSizeBytes)
try {
    // Zero is allowed, as it asks for the needed size, but even then both pointers must be given.
    if (nOutBufSizeBytes < 0) return E_INVALIDARG;
    if (!pOutData || !pnOutDataSizeBytes) return E_POINTER;
    if (!IsConfigured()) return E_ACCESSDENIED;
    const WAVEFORMATEX& out = *OutputFormat();

    LONG nOutBytes = 0;
    HRESULT hr = S_OK;
    if (!m_bResampling) {
        // The pending bytes of an incomplete frame, unconverted; a zero size
        // only asks how many there are. They stay pending.
        if (nOutBufSizeBytes == 0) {
            *pnOutDataSizeBytes = m_nPending;
            return S_OK;
        }
        if (nOutBufSizeBytes < m_nPending) return E_INVALIDARG;
        // m_nPending is not cleared, so a second Stop returns the same bytes; Reset drops them.
        std::memcpy(pOutData, m_pending, static_cast<size_t>(m_nPending));
        nOutBytes = m_nPending;
    } else {
        // Counted in frames: at a tiny ratio the silence's bytes exceed 32 bits.
        const LONG nCapacity = m_resampler.OutputCapacity(m_resampler.Latency(), out.nBlockAlign);
        // Answered before the flush, so asking for the size leaves the resampler as it is.
        if (nOutBufSizeBytes == 0) {
            *pnOutDataSizeBytes = nCapacity;
            return S_OK;
        }
        // The flush cannot be taken back: refuse a buffer below its capacity.
        if (nOutBufSizeBytes < nCapacity) return E_INVALIDARG;
        LONG nFlushed = 0;
        // Unlike in Convert, a failure does not return at once: the size flushed so far is still
        // stored, the output stages are skipped and hr is returned at the end.
        hr = m_resampler.Flush(out.wFormatTag == WAVE_FORMAT_IEEE_FLOAT, out.nChannels, pOutData, &nFlushed);
        nOutBytes = nFlushed * out.nBlockAlign;
    }

    *pnOutDataSizeBytes = nOutBytes;
    const LONG nOutFrames = nOutBytes / out.nBlockAlign;
    if (SUCCEEDED(hr) && nOutFrames > 0 && !Is24BitPcm(out)) RunOutputStages(pOutData, nOutFrames);
    return hr;
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CMevoAudioConverter::SetResamplerLength(LONG nFilterPoints)
try {
    return m_resampler.SetResamplerLength(nFilterPoints);
}
MEVO_CATCH_RETURN_HRESULT

STDMETHODIMP CMevoAudioConverter::SetResamplerRatio(double dOutInFreqRatio)
try {
    // Written as a negated test so that NaN, for which both comparisons are false, is refused too.
    if (!(dOutInFreqRatio > 0.0 && dOutInFreqRatio <= 2.0)) return E_INVALIDARG;
    // Must come before the format is read below, which needs a stored output format.
    if (!IsConfigured()) return E_ACCESSDENIED;
    // The resampler writes only float or 16-bit samples.
    if (Is24BitPcm(*OutputFormat())) return E_INVALIDARG;
    const HRESULT hr = m_resampler.SetResamplerRatio(dOutInFreqRatio);
    // Switches resampling on even when the two formats have equal rates, but only once the
    // resampler has accepted the ratio. The next successful SetFormats decides anew from the
    // rates.
    if (SUCCEEDED(hr)) m_bResampling = TRUE;
    return hr;
}
MEVO_CATCH_RETURN_HRESULT

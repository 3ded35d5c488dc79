/*
 * Designs a windowed-sinc low-pass and applies it block by block through a complex FFT. Design
 * builds the taps, their spectrum and the buffers; Process stages input in m_line through Append
 * and calls RunBlock whenever a block is full; Drain pushes zeros through Process to bring out the
 * tail. m_bFirstBlock and m_nStaged carry the position in the line between calls. Design must
 * succeed before Process is called, because the block length is zero until then.
 */
#include "converter/resample/fast_fir_filter.h"

#include "converter/resample/kaiser.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace mevo {

namespace {

// Stop-band attenuation of the low-pass window in dB.
constexpr double kAttenuationDb = 96.0;
// Design doubles this until it holds at least twice the taps, so a block brings in more new frames
// than it keeps as history. 255 taps use 1024 points and 770 new frames.
constexpr int kMinTransform = 1024;

// At a falling rate the cut-off is ratio x d cycles per input sample, that is
// 2d of the output Nyquist frequency: longer filters have a narrower
// transition band and can cut off closer to it.
double FallingCutoffFactor(LONG nTaps)
{
    switch (nTaps) {
    case 63: return 0.42;
    case 127: return 0.45;
    case 255: return 0.47;
    case 511: return 0.485;
    // Other lengths follow a straight line: 287 taps give 0.41 + 224 x 0.08 / 448 = 0.45.
    default: return 0.41 + (nTaps - 63) * 0.08 / 448.0;
    }
}

}  // namespace

// One channel and no fixed taps will do here: only the complex product and the 16-bit store are
// used, and they are the same for every channel and tap count.
CFastFirFilter::CFastFirFilter() : m_routines(SelectDotRoutines(1, 0)) { SetChannels(1); }

HRESULT CFastFirFilter::Design(double dRatio, LONG nTaps)
{
    // A rising rate cuts at the input's Nyquist frequency counted in output samples, so ratio 2
    // gives 0.25. Ratio 0.5 with 255 taps gives 0.5 x 0.47 = 0.235.
    const double cutoff = dRatio > 1.0 ? 0.5 / dRatio : dRatio * FallingCutoffFactor(nTaps);
    // An odd length has a centre tap, which makes the group delay a whole number of frames.
    if (nTaps % 2 == 0) --nTaps;
    const LONG half = nTaps / 2;
    const double beta = KaiserBeta(kAttenuationDb);
    std::vector<double> coefficients(static_cast<std::size_t>(nTaps), 0.0);
    // The centre tap is the limit of the sinc at zero, set apart because the formula in the loop
    // would divide by j = 0.
    coefficients[half] = static_cast<float>(2.0 * cutoff);
    for (LONG j = 1; j <= half; ++j) {
        const double ratio = static_cast<double>(j) / half;
        const double window = KaiserWindow(beta, 1.0 - ratio * ratio);
        const double sinc = std::sin(2.0 * std::numbers::pi * cutoff * j) / (std::numbers::pi * j);
        // Writing one value to both mirrored places keeps the response exactly symmetric, hence
        // linear in phase.
        coefficients[half - j] = coefficients[half + j] = static_cast<float>(window * sinc);
    }

    LONG points = kMinTransform;
    while (points < 2 * nTaps) points *= 2;
    // Everything is built aside and taken over only once it all exists.
    CComplexFft fft;
    if (HRESULT hr = fft.Setup(points); FAILED(hr)) return hr;
    CComplexFft::Complex* pData = fft.Data();
    std::fill(pData, pData + points, CComplexFft::Complex{});
    // The division by the transform length is folded into the taps here, so RunBlock applies no
    // scaling of its own.
    for (LONG i = 0; i < nTaps; ++i) pData[i] = static_cast<float>(coefficients[i] / points);
    fft.Forward();
    // The pointer is fetched again after a transform, here and in RunBlock, so nothing relies on
    // the result staying in the same buffer.
    pData = fft.Data();
    std::vector<CComplexFft::Complex> spectrum(pData, pData + points);
    const LONG block = points - nTaps + 1;
    // History plus block is exactly one transform length, which RunBlock relies on when it reads
    // the whole line.
    std::vector<float> line(static_cast<std::size_t>(nTaps - 1 + block) * m_nChannels, 0.0f);
    std::vector<float> mono(static_cast<std::size_t>(block), 0.0f);

    m_dCutoff = cutoff;
    m_coefficients = std::move(coefficients);
    m_spectrum = std::move(spectrum);
    m_fft = std::move(fft);
    m_nTaps = nTaps;
    m_nHistory = nTaps - 1;
    m_nBlock = block;
    m_nDelay = nTaps / 2;
    m_line = std::move(line);
    m_mono = std::move(mono);
    Restart();
    return S_OK;
}

// Any count other than 2 is taken as 1. Frames already staged are dropped, as the line is
// replaced.
void CFastFirFilter::SetChannels(LONG nChannels)
{
    const LONG channels = nChannels == 2 ? 2 : 1;
    std::vector<float> line(static_cast<std::size_t>(m_nHistory + m_nBlock) * channels, 0.0f);
    std::vector<float> mono(static_cast<std::size_t>(m_nBlock), 0.0f);
    m_nChannels = channels;
    m_line = std::move(line);
    m_mono = std::move(mono);
    Restart();
}

// The line needs no clearing: Process rewrites the whole history, leading zeros included, before a
// block can run.
void CFastFirFilter::Restart()
{
    m_bFirstBlock = true;
    m_nStaged = 0;
}

// At most B - 1 staged frames plus the input complete nFrames / B + 1 blocks, so this bound has
// one block to spare.
LONG CFastFirFilter::BlockedCapacity(LONG nFrames) const
{
    if (m_nBlock <= 0) return 0;
    return (nFrames / m_nBlock + 2) * m_nBlock;
}

// The caller limits nFrames to the room left in the part being filled; nothing is checked here.
void CFastFirFilter::Append(const float* pSrc, LONG nFrames)
{
    const LONG start = m_bFirstBlock ? m_nStaged : m_nHistory + m_nStaged;
    std::memcpy(&m_line[static_cast<std::size_t>(start) * m_nChannels], pSrc,
                sizeof(float) * static_cast<std::size_t>(nFrames) * m_nChannels);
    m_nStaged += nFrames;
}

// One overlap-save block over the line. Two channels share the transform,
// left in the real part and right in the imaginary part: the response is
// real, so the two convolutions stay apart.
void CFastFirFilter::RunBlock(bool bFloatOut, void* pDst)
{
    const LONG points = m_fft.Size();
    CComplexFft::Complex* pData = m_fft.Data();
    const float* pLine = m_line.data();
    if (m_nChannels == 2) {
        std::memcpy(static_cast<void*>(pData), pLine, sizeof(CComplexFft::Complex) * static_cast<std::size_t>(points));
    } else {
        for (LONG i = 0; i < points; ++i) pData[i] = {pLine[i], 0.0f};
    }
    m_fft.Forward();
    m_routines.pfnComplexMultiply(reinterpret_cast<float*>(m_fft.Data()),
                                  reinterpret_cast<const float*>(m_spectrum.data()), points);
    m_fft.Inverse();
    // The first M - 1 results are spoiled by the wrap-around of circular convolution; the B values
    // after them are valid.
    const float* pResult = reinterpret_cast<const float*>(m_fft.Data() + m_nHistory);

    if (m_nChannels == 2) {
        // Interleaved left and right are the real and imaginary parts.
        if (bFloatOut)
            std::memcpy(pDst, pResult, sizeof(float) * 2 * static_cast<std::size_t>(m_nBlock));
        else
            m_routines.pfnStore16(pResult, 2 * m_nBlock, static_cast<std::int16_t*>(pDst));
    } else {
        float* pFloat = bFloatOut ? static_cast<float*>(pDst) : m_mono.data();
        // With one channel the imaginary parts carry no signal, so every second float is taken.
        for (LONG i = 0; i < m_nBlock; ++i) pFloat[i] = pResult[2 * i];
        if (!bFloatOut) m_routines.pfnStore16(pFloat, m_nBlock, static_cast<std::int16_t*>(pDst));
    }

    // The last M1 frames of this block's input are the next block's history.
    std::memmove(m_line.data(), &m_line[static_cast<std::size_t>(m_nBlock) * m_nChannels],
                 sizeof(float) * static_cast<std::size_t>(m_nHistory) * m_nChannels);
}

HRESULT CFastFirFilter::Process(bool bFloatOut, const float* pSrc, LONG nFrames, void* pDst, LONG* pnOutFrames)
{
    if (!pSrc || !pDst) return E_POINTER;
    LONG produced = 0;
    if (pnOutFrames) *pnOutFrames = 0;
    if (nFrames < 1) return S_FALSE;

    if (m_bFirstBlock) {
        if (m_nStaged == 0) {
            // Leading zeros shift the output by the group delay.
            std::fill_n(m_line.begin(), static_cast<std::size_t>(m_nDelay) * m_nChannels, 0.0f);
            m_nStaged = m_nDelay;
        }
        // With 255 taps, 127 zeros and 127 input frames fill the history of 254. The first output,
        // at line position 254, is then centred on position 127, the first input frame.
        const LONG take = std::min(nFrames, m_nHistory - m_nStaged);
        Append(pSrc, take);
        pSrc += static_cast<std::size_t>(take) * m_nChannels;
        nFrames -= take;
        if (m_nStaged < m_nHistory) return S_FALSE;
        m_bFirstBlock = false;
        // From here on the count refers to the block part behind the history.
        m_nStaged = 0;
    }

    const std::size_t blockValues = static_cast<std::size_t>(m_nBlock) * m_nChannels;
    const std::size_t outBytes = blockValues * (bFloatOut ? sizeof(float) : sizeof(std::int16_t));
    auto* pOut = static_cast<unsigned char*>(pDst);
    while (nFrames > 0) {
        const LONG take = std::min(nFrames, m_nBlock - m_nStaged);
        Append(pSrc, take);
        pSrc += static_cast<std::size_t>(take) * m_nChannels;
        nFrames -= take;
        // An incomplete block stays staged for the next call.
        if (m_nStaged < m_nBlock) break;
        RunBlock(bFloatOut, pOut);
        pOut += outBytes;
        produced += m_nBlock;
        m_nStaged = 0;
    }
    if (pnOutFrames) *pnOutFrames = produced;
    return produced > 0 ? S_OK : S_FALSE;
}

HRESULT CFastFirFilter::Drain(bool bFloatOut, void* pDst, LONG* pnOutFrames)
{
    if (!pDst || !pnOutFrames) return E_POINTER;
    LONG owed = 0;
    LONG zeros = 0;
    if (m_bFirstBlock) {
        // Less the leading zeros, this is the number of input frames received; it is negative if
        // there were none. The zeros below complete the history and exactly one block.
        owed = m_nStaged - m_nDelay;
        zeros = m_nHistory - m_nStaged + m_nBlock;
    } else {
        // Owed are the staged frames plus the M / 2 held back by the delay. With 255 taps, a block
        // of 770 and 700 staged, 827 are owed; the 70 zeros that fit are fewer than 254, so 840
        // are fed and two blocks come out.
        owed = m_nHistory + m_nStaged - m_nDelay;
        zeros = m_nBlock - m_nStaged;
        if (zeros < m_nHistory) zeros += m_nBlock;
    }
    *pnOutFrames = 0;
    if (owed <= 0) return S_OK;
    const std::vector<float> silence(static_cast<std::size_t>(zeros) * m_nChannels, 0.0f);
    LONG written = 0;
    // Whole blocks are written, so pDst needs room beyond the count reported. The filter is not
    // restarted here; a new stream needs Restart first.
    HRESULT hr = Process(bFloatOut, silence.data(), zeros, pDst, &written);
    if (FAILED(hr)) return hr;
    *pnOutFrames = std::min(owed, written);
    return S_OK;
}

}  // namespace mevo

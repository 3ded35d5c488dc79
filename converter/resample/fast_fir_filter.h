// Linear-phase windowed-sinc low-pass for the sample-rate converter, run by
// overlap-save fast convolution over one or two interleaved float channels.
// Its group delay is removed: output frame n belongs to input frame n.
#pragma once

#include "converter/resample/dot_product.h"
#include "converter/resample/fft.h"

#include <mevoaudec/types.h>

#include <vector>

namespace mevo {

class CFastFirFilter {
public:
    CFastFirFilter();
    CFastFirFilter(CFastFirFilter&&) noexcept = default;
    CFastFirFilter& operator=(CFastFirFilter&&) noexcept = default;

    // dRatio is the resampler's output rate / input rate, nTaps the wanted
    // length (an even length loses one tap). Rebuilds the spectrum and
    // restarts. A design that cannot be built (E_OUTOFMEMORY, or bad_alloc
    // thrown) leaves the filter as it was.
    HRESULT Design(double dRatio, LONG nTaps);
    // 1 or 2 interleaved channels; the buffers follow a change, or stay as
    // they were when the new ones cannot be had (bad_alloc thrown).
    void SetChannels(LONG nChannels);
    // The next input refills the history first.
    void Restart();

    // Filters nFrames float frames into pDst (floats when bFloatOut, else
    // 16-bit samples), writing whole blocks only. S_FALSE with 0 frames when
    // nothing came out.
    HRESULT Process(bool bFloatOut, const float* pSrc, LONG nFrames, void* pDst, LONG* pnOutFrames);
    // Writes every frame still owed; pDst must hold DrainCapacity() frames.
    HRESULT Drain(bool bFloatOut, void* pDst, LONG* pnOutFrames);

    // Output room a Process call of nFrames frames can need.
    LONG BlockedCapacity(LONG nFrames) const;
    LONG DrainCapacity() const { return 2 * (m_nHistory + m_nBlock); }

    LONG Channels() const { return m_nChannels; }
    LONG Taps() const { return m_nTaps; }
    LONG BlockFrames() const { return m_nBlock; }
    LONG Delay() const { return m_nDelay; }
    double Cutoff() const { return m_dCutoff; }
    const std::vector<double>& Coefficients() const { return m_coefficients; }

private:
    void RunBlock(bool bFloatOut, void* pDst);
    void Append(const float* pSrc, LONG nFrames);

    std::vector<double> m_coefficients;       // impulse response, M taps
    std::vector<CComplexFft::Complex> m_spectrum;  // DFT of the response / N
    CComplexFft m_fft;
    SDotRoutines m_routines;                  // product and 16-bit store, chosen once
    double m_dCutoff = 0.0;                   // cycles per sample at the filter's rate
    LONG m_nChannels = 1;
    LONG m_nTaps = 0;                         // M, odd
    LONG m_nHistory = 0;                      // M1 = M - 1 frames carried between blocks
    LONG m_nBlock = 0;                        // B = N - M + 1 new frames per block
    LONG m_nDelay = 0;                        // M / 2, the group delay
    bool m_bFirstBlock = true;                // history not filled since the restart
    LONG m_nStaged = 0;                       // frames waiting in the line
    // History then staged frames, interleaved: while the first block is
    // pending the staged frames fill the history part, afterwards the
    // block part behind it.
    std::vector<float> m_line;
    std::vector<float> m_mono;                // one channel's block before the 16-bit store
};

}  // namespace mevo

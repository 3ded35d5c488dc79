/*
 * Accepts every setting without keeping any state and produces no audio: Process and Flush only
 * check their pointers and report zero frames.
 */
#include "converter/resampler.h"

namespace mevo {

CResampler::CResampler() = default;
CResampler::~CResampler() = default;

HRESULT CResampler::SetQuality(LONG) { return S_OK; }
HRESULT CResampler::SetFilter(LONG, LONG) { return S_OK; }
HRESULT CResampler::SetResamplerLength(LONG) { return S_OK; }
HRESULT CResampler::SetResamplerRatio(double) { return S_OK; }
void CResampler::SetRates(DWORD, DWORD, LONG) {}
// One frame's bytes whatever the input count, so Latency() of 0 still gives a Flush buffer of one
// frame.
LONG CResampler::OutputCapacity(LONG, LONG nBytesPerFrame) const { return nBytesPerFrame; }

HRESULT CResampler::Process(const float* pSrc, LONG, void* pDst, bool, LONG, LONG* pnOutFrames)
{
    // On E_POINTER the caller's frame count is left unwritten.
    if (!pSrc || !pDst) return E_POINTER;
    if (pnOutFrames) *pnOutFrames = 0;
    return S_OK;
}

HRESULT CResampler::Flush(bool, LONG, void* pDst, LONG* pnOutFrames)
{
    // Unlike in Process, the count pointer is mandatory here.
    if (!pDst || !pnOutFrames) return E_POINTER;
    *pnOutFrames = 0;
    return S_OK;
}

void CResampler::Reset() {}
LONG CResampler::Latency() const { return 0; }

}  // namespace mevo

#include "converter/resample/fft.h"

#include <type_traits>
#include <utility>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/tx.h>
}

namespace mevo {

static_assert(sizeof(CComplexFft::Complex) == sizeof(AVComplexFloat));
static_assert(std::is_same_v<av_tx_fn, void (*)(AVTXContext*, void*, void*, std::ptrdiff_t)>);

CComplexFft::~CComplexFft() { Release(); }

void CComplexFft::Release()
{
    av_tx_uninit(&m_pForward);
    av_tx_uninit(&m_pInverse);
    av_freep(&m_pData);
    av_freep(&m_pScratch);
    m_pfnForward = m_pfnInverse = nullptr;
    m_nPoints = 0;
}

HRESULT CComplexFft::Setup(int nPoints)
{
    if (nPoints == m_nPoints) return S_OK;
    Release();
    const float scale = 1.0f;
    const std::size_t bytes = sizeof(Complex) * static_cast<std::size_t>(nPoints);
    if (av_tx_init(&m_pForward, &m_pfnForward, AV_TX_FLOAT_FFT, 0, nPoints, &scale, 0) < 0 ||
        av_tx_init(&m_pInverse, &m_pfnInverse, AV_TX_FLOAT_FFT, 1, nPoints, &scale, 0) < 0 ||
        !(m_pData = static_cast<Complex*>(av_mallocz(bytes))) ||
        !(m_pScratch = static_cast<Complex*>(av_mallocz(bytes)))) {
        Release();
        return E_OUTOFMEMORY;
    }
    m_nPoints = nPoints;
    return S_OK;
}

// av_tx runs out of place: the result lands in the scratch, which then
// becomes the data buffer.
void CComplexFft::Run(AVTXContext* pContext, TransformFn pfn)
{
    pfn(pContext, m_pScratch, m_pData, sizeof(AVComplexFloat));
    std::swap(m_pData, m_pScratch);
}

void CComplexFft::Forward() { Run(m_pForward, m_pfnForward); }
void CComplexFft::Inverse() { Run(m_pInverse, m_pfnInverse); }

}  // namespace mevo

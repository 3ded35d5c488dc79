/*
 * Setup builds a transform pair and two zeroed buffers in a temporary object, then swaps them in,
 * and the temporary's destructor frees whatever it ends up holding. Forward and Inverse share Run,
 * which exchanges the buffers after each transform. Both need a successful Setup first, since the
 * function pointers start null.
 */
#include "converter/resample/fft.h"

#include <type_traits>
#include <utility>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/tx.h>
}

namespace mevo {

// Buffers reach av_tx as void pointers, so the compiler would not notice a differing element
// layout.
static_assert(sizeof(CComplexFft::Complex) == sizeof(AVComplexFloat));
static_assert(std::is_same_v<av_tx_fn, void (*)(AVTXContext*, void*, void*, std::ptrdiff_t)>);

CComplexFft::~CComplexFft() { Release(); }

CComplexFft::CComplexFft(CComplexFft&& other) noexcept { Swap(other); }

CComplexFft& CComplexFft::operator=(CComplexFft&& other) noexcept
{
    // The old transforms end up in taken and are freed on return; self-assignment survives because
    // taken hands them back.
    CComplexFft taken(std::move(other));
    Swap(taken);
    return *this;
}

void CComplexFft::Swap(CComplexFft& other) noexcept
{
    std::swap(m_nPoints, other.m_nPoints);
    std::swap(m_pForward, other.m_pForward);
    std::swap(m_pInverse, other.m_pInverse);
    std::swap(m_pfnForward, other.m_pfnForward);
    std::swap(m_pfnInverse, other.m_pfnInverse);
    std::swap(m_pData, other.m_pData);
    std::swap(m_pScratch, other.m_pScratch);
}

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
    // Built aside: a refusal leaves the transforms in use untouched.
    CComplexFft fresh;
    const float scale = 1.0f;
    const std::size_t bytes = sizeof(Complex) * static_cast<std::size_t>(nPoints);
    // Evaluation stops at the first failure, and fresh's destructor releases the parts already
    // built.
    if (av_tx_init(&fresh.m_pForward, &fresh.m_pfnForward, AV_TX_FLOAT_FFT, 0, nPoints, &scale, 0) < 0 ||
        av_tx_init(&fresh.m_pInverse, &fresh.m_pfnInverse, AV_TX_FLOAT_FFT, 1, nPoints, &scale, 0) < 0 ||
        !(fresh.m_pData = static_cast<Complex*>(av_mallocz(bytes))) ||
        !(fresh.m_pScratch = static_cast<Complex*>(av_mallocz(bytes))))
        return E_OUTOFMEMORY;
    fresh.m_nPoints = nPoints;
    Swap(fresh);
    return S_OK;
}

// av_tx runs out of place: the result lands in the scratch, which then
// becomes the data buffer.
void CComplexFft::Run(AVTXContext* pContext, TransformFn pfn)
{
    // The last argument is the stride in bytes, here adjacent points.
    pfn(pContext, m_pScratch, m_pData, sizeof(AVComplexFloat));
    std::swap(m_pData, m_pScratch);
}

void CComplexFft::Forward() { Run(m_pForward, m_pfnForward); }
void CComplexFft::Inverse() { Run(m_pInverse, m_pfnInverse); }

}  // namespace mevo

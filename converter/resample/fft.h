// Single-precision complex FFT of one power-of-two size, forward and
// unscaled inverse, over libavutil's av_tx. Owns both transform contexts and
// an aligned scratch the transforms write into.
#pragma once

#include <mevoaudec/types.h>

#include <complex>
#include <cstddef>

struct AVTXContext;

namespace mevo {

class CComplexFft {
public:
    using Complex = std::complex<float>;

    CComplexFft() = default;
    ~CComplexFft();
    CComplexFft(const CComplexFft&) = delete;
    CComplexFft& operator=(const CComplexFft&) = delete;
    // Moves hand the transforms over; the source is left without any.
    CComplexFft(CComplexFft&& other) noexcept;
    CComplexFft& operator=(CComplexFft&& other) noexcept;

    // Prepares transforms of nPoints points; E_OUTOFMEMORY when libavutil
    // refuses, and then the transforms held before stay as they were.
    HRESULT Setup(int nPoints);
    int Size() const { return m_nPoints; }

    // Aligned buffer of Size() points for the caller's data; it moves with
    // every transform, so fetch it again afterwards.
    Complex* Data() { return m_pData; }
    // In place on Data(): X[k] = sum x[n] e^(-2 pi i n k / N).
    void Forward();
    // In place on Data(): the conjugate transform, without the 1/N.
    void Inverse();

private:
    void Release();
    void Swap(CComplexFft& other) noexcept;
    // Same signature as libavutil's av_tx_fn.
    using TransformFn = void (*)(AVTXContext*, void*, void*, std::ptrdiff_t);
    void Run(AVTXContext* pContext, TransformFn pfn);

    int m_nPoints = 0;
    AVTXContext* m_pForward = nullptr;
    AVTXContext* m_pInverse = nullptr;
    TransformFn m_pfnForward = nullptr;
    TransformFn m_pfnInverse = nullptr;
    Complex* m_pData = nullptr;
    Complex* m_pScratch = nullptr;
};

}  // namespace mevo

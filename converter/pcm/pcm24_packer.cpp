/*
 * Turns float samples into packed 24-bit PCM by saturating each one to a 32-bit integer and
 * storing its upper three bytes, lowest of them first.
 */
#include "converter/pcm/pcm24_packer.h"

#include <cstddef>
#include <cstdint>

namespace mevo {
namespace {

// In double the scaled value is exact; a NaN packs as silence.
inline std::int32_t ToInt32Saturated(float x)
{
    double v = static_cast<double>(x) * 2147483648.0;
    v = v < -2147483648.0 ? -2147483648.0 : v;
    v = v > 2147483647.0 ? 2147483647.0 : v;
    // Both clamps compare false for a NaN and let it through, so it must be replaced before the
    // cast, which is undefined for it.
    v = v == v ? v : 0.0;
    return static_cast<std::int32_t>(v);
}

}  // namespace

HRESULT PackPcm24(const float* pIn, LONG nFrames, LONG nChannels, LONG nBlockAlign, BYTE* pOut, LONG* pnOutBytes)
{
    if (!pIn || !pOut || !pnOutBytes) return E_POINTER;
    if (nFrames < 1) return E_INVALIDARG;
    const size_t n = static_cast<size_t>(nFrames) * static_cast<size_t>(nChannels);
    for (size_t i = 0; i < n; ++i) {
        const auto v = static_cast<std::uint32_t>(ToInt32Saturated(pIn[i]));
        // 0.5 scales to 0x40000000 and is stored as 00 00 40.
        pOut[3 * i] = static_cast<BYTE>(v >> 8);
        pOut[3 * i + 1] = static_cast<BYTE>(v >> 16);
        pOut[3 * i + 2] = static_cast<BYTE>(v >> 24);
    }
    *pnOutBytes = nFrames * nBlockAlign;
    return S_OK;
}

}  // namespace mevo

// The block routines written once over the wide operations of an
// instruction set (Ops): N input frames through the DC offsets and the 2x2
// gain matrix into N output frames. One instance per reader, channel pair
// and output kind, so the read is inlined and the loops vectorise. Which
// formula a block runs is decided once per block from the gains and offsets.
//
// Included by block_routines.cpp and block_routines_avx2.cpp, each of which
// gets its own copy (internal linkage) inlined into routines built for its
// instruction set.
//
// Arithmetic: differences (x - D) are rounded to float; a single product of
// two floats is exact in double, so a float multiplication rounds it once; a
// sum of two products is formed in double and rounded once.
#pragma once

#include "converter/pcm/block_routines.h"
#include "converter/pcm/sample_limit.h"
#include "converter/pcm/sample_readers.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#define MEVO_INLINE_LOOP [[gnu::always_inline]] inline

namespace mevo {
namespace {

using Pair = std::pair<float, float>;

// The offsets on the 16-bit scale, as one block uses them. Offsets within
// the tolerance of 0 are not subtracted.
struct SScaledMix {
    float gLL, gRR, gLR, gRL;
    float DL, DR;
};

MEVO_INLINE_LOOP SScaledMix Scaled(const SBlockMix& m)
{
    auto offset = [](float d) { return IsNear(d, 0.0f) ? 0.0f : kFullScale16 * d; };
    return {m.gLL, m.gRR, m.gLR, m.gRL, offset(m.fDCL), offset(m.fDCR)};
}

// Output samples are first gathered as floats on the 16-bit scale, a chunk
// at a time, then stored: the mixing loop and the store loop each vectorise.
constexpr size_t kChunkFrames = 512;

// Floats (read unaligned from pIn) times a power-of-two scale, saturated and
// truncated to 16 bits as Limit16 does: NaN lanes become 0, lanes from 2^31
// up are brought down (the conversion would give -2^31 for them), and the
// pack saturates the rest.
MEVO_INLINE_LOOP void Store16Sse2(const BYTE* pIn, size_t n, float scale, BYTE* pOut)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128 hi = _mm_set1_ps(32767.0f);
    const __m128 k = _mm_set1_ps(scale);
    for (; i + 8 <= n; i += 8) {
        __m128 a = _mm_mul_ps(_mm_loadu_ps(reinterpret_cast<const float*>(pIn + 4 * i)), k);
        __m128 b = _mm_mul_ps(_mm_loadu_ps(reinterpret_cast<const float*>(pIn + 4 * i + 16)), k);
        a = _mm_min_ps(_mm_and_ps(a, _mm_cmpord_ps(a, a)), hi);
        b = _mm_min_ps(_mm_and_ps(b, _mm_cmpord_ps(b, b)), hi);
        const __m128i packed = _mm_packs_epi32(_mm_cvttps_epi32(a), _mm_cvttps_epi32(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + 2 * i), packed);
    }
#endif
    for (; i < n; ++i) {
        float y;
        std::memcpy(&y, pIn + 4 * i, sizeof y);
        const std::int16_t v = Limit16(y * scale);
        std::memcpy(pOut + 2 * i, &v, sizeof v);
    }
}

// 24-bit samples to 16 bits through the integer reader's rule, eight at a
// time: each sample's three bytes become bytes 1 to 3 of a 32-bit lane (a
// byte shuffle), then the lanes are divided by 2^16 toward zero. The wide
// loads read 4 bytes past the 8 samples, so the last samples go singly.
MEVO_INLINE_LOOP void Pcm24IntSamplesPortable(const BYTE* pIn, size_t n, BYTE* pOut)
{
    using Bytes16 = unsigned char __attribute__((vector_size(16)));
    using Lanes4 = std::int32_t __attribute__((vector_size(16)));
    using Samples8 = std::int16_t __attribute__((vector_size(16)));
    const Bytes16 zero{};
    auto quotient = [&](const BYTE* p) {
        Bytes16 bytes;
        std::memcpy(&bytes, p, sizeof bytes);
        // Index 16 is the first byte of zero.
        const Bytes16 spread =
            __builtin_shufflevector(bytes, zero, 16, 0, 1, 2, 16, 3, 4, 5, 16, 6, 7, 8, 16, 9, 10, 11);
        const auto v = reinterpret_cast<const Lanes4&>(spread) >> 8;
        return (v + ((v >> 31) & 0xFF)) >> 8;
    };
    size_t i = 0;
    for (; i + 8 <= n && (n - i) * 3 >= 28; i += 8) {
        const Lanes4 a = quotient(pIn + 3 * i);
        const Lanes4 b = quotient(pIn + 3 * i + 12);
        const Samples8 packed = __builtin_convertvector(__builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7), Samples8);
        std::memcpy(pOut + 2 * i, &packed, sizeof packed);
    }
    for (; i < n; ++i) {
        const std::int16_t v = SReadPcm24::Int(pIn + 3 * i);
        std::memcpy(pOut + 2 * i, &v, sizeof v);
    }
}

// Unsigned 8-bit samples to 16 bits, (b - 128) x 256, sixteen at a time:
// with the top bit flipped each byte is the high byte of its sample. Gives
// the count done.
MEVO_INLINE_LOOP size_t Pcm8IntSamplesSse2([[maybe_unused]] const BYTE* pIn, [[maybe_unused]] size_t n,
                                           [[maybe_unused]] BYTE* pOut)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    for (; i + 16 <= n; i += 16) {
        const __m128i codes = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pIn + i)), flip);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + 2 * i), _mm_unpacklo_epi8(_mm_setzero_si128(), codes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + 2 * i + 16), _mm_unpackhi_epi8(_mm_setzero_si128(), codes));
    }
#endif
    return i;
}

// Scaled to full scale 1.0, never limited.
MEVO_INLINE_LOOP void StoreFloat(const float* y, size_t n, BYTE* pOut)
{
    for (size_t i = 0; i < n; ++i) {
        const float v = y[i] * kInvFullScale16;
        std::memcpy(pOut + 4 * i, &v, sizeof v);
    }
}

// Runs mix(xLeft, xRight) -> (left, right) over the frames; for mono input
// xRight is 0, for mono output the right result is dropped.
template <class Ops, class R, int In, int Out, bool FloatOut, class Mix>
MEVO_INLINE_LOOP void MixFrames(LONG nFrames, const BYTE* pIn, BYTE* pOut, Mix mix)
{
    constexpr size_t kOutBytes = FloatOut ? 4 : 2;
    float y[kChunkFrames * Out];
    for (size_t base = 0, n = static_cast<size_t>(nFrames); base < n; base += kChunkFrames) {
        const size_t m = std::min(kChunkFrames, n - base);
        const BYTE* pChunk = pIn + base * (R::kBytes * In);
        for (size_t i = 0; i < m; ++i) {
            const BYTE* p = pChunk + i * (R::kBytes * In);
            const float xl = R::Float(p);
            float xr = 0.0f;
            if constexpr (In == 2) xr = R::Float(p + R::kBytes);
            const Pair v = mix(xl, xr);
            y[i * Out] = v.first;
            if constexpr (Out == 2) y[i * Out + 1] = v.second;
        }
        BYTE* pDst = pOut + base * Out * kOutBytes;
        if constexpr (FloatOut)
            StoreFloat(y, m * Out, pDst);
        else
            Ops::Store16(reinterpret_cast<const BYTE*>(y), m * Out, 1.0f, pDst);
    }
}

// Unit gains, no cross terms, no offsets: 16-bit output takes the integer
// reader, float output only rescales.
template <class Ops, class R, int Channels, bool FloatOut>
MEVO_INLINE_LOOP void PassFrames(LONG nFrames, const BYTE* pIn, BYTE* pOut)
{
    // Where the integer reader only limits the float one, the vectorised
    // store limits instead.
    if constexpr (!FloatOut && std::is_same_v<R, SReadFloat32>) {
        Ops::Store16(pIn, static_cast<size_t>(nFrames) * Channels, kFullScale16, pOut);
        return;
    }
    if constexpr (!FloatOut && R::kIntIsLimitedFloat) {
        MixFrames<Ops, R, 1, 1, false>(nFrames * Channels, pIn, pOut, [](float x, float) { return Pair{x, 0.0f}; });
        return;
    }
    if constexpr (!FloatOut && std::is_same_v<R, SReadPcm24>) {
        Ops::Pcm24IntSamples(pIn, static_cast<size_t>(nFrames) * Channels, pOut);
        return;
    }
    auto n = static_cast<size_t>(nFrames) * Channels;
    // The wide forms of the 8-bit integer readers; the tail goes singly.
    size_t done = 0;
    if constexpr (!FloatOut && R::kBytes == 1) done = Ops::template CodeIntSamples<R>(pIn, n, pOut);
    pIn += done;
    pOut += 2 * done;
    n -= done;
    for (size_t i = 0; i < n; ++i) {
        const BYTE* p = pIn + i * R::kBytes;
        if constexpr (FloatOut) {
            const float v = R::Float(p) * kInvFullScale16;
            std::memcpy(pOut + i * sizeof v, &v, sizeof v);
        } else {
            const std::int16_t v = R::Int(p);
            std::memcpy(pOut + i * sizeof v, &v, sizeof v);
        }
    }
}

inline float Sum2(float a, float ga, float b, float gb)
{
    return static_cast<float>(static_cast<double>(a) * ga + static_cast<double>(b) * gb);
}

template <class Ops, class R, int In, int Out, bool FloatOut>
MEVO_INLINE_LOOP void ConvertBlock(LONG nFrames, const BYTE* pIn, BYTE* pOut, const SBlockMix& mix)
{
    const SScaledMix m = Scaled(mix);
    if constexpr (In == 1 && Out == 1) {
        if (IsNear(m.gLL, 1.0f) && m.DL == 0.0f)
            PassFrames<Ops, R, 1, FloatOut>(nFrames, pIn, pOut);
        else
            MixFrames<Ops, R, In, Out, FloatOut>(nFrames, pIn, pOut,
                                                 [g = m.gLL, d = m.DL](float x, float) { return Pair{(x - d) * g, 0.0f}; });
    } else if constexpr (In == 1 && Out == 2) {
        if (IsNear(m.gLL, 1.0f) && IsNear(m.gRL, 1.0f)) {
            MixFrames<Ops, R, In, Out, FloatOut>(nFrames, pIn, pOut,
                                                 [d = m.DL](float x, float) { return Pair{x - d, x - d}; });
        } else if (IsNear(m.gRL, m.gLL)) {
            MixFrames<Ops, R, In, Out, FloatOut>(nFrames, pIn, pOut, [g = m.gLL, d = m.DL](float x, float) {
                const float y = (x - d) * g;
                return Pair{y, y};
            });
        } else {
            MixFrames<Ops, R, In, Out, FloatOut>(nFrames, pIn, pOut, [m](float x, float) {
                return Pair{(x - m.DL) * m.gLL, (x - m.DL) * m.gRL};
            });
        }
    } else if constexpr (In == 2 && Out == 1) {
        const bool bSameGain = IsNear(m.gLR, m.gLL);
        if constexpr (R::kSmallIntegers) {
            // Both products of a sample of at most 16 bits by a float gain
            // are exact in double, and so is their sum: the float sum of the
            // samples times the gain rounds to the same float.
            if (bSameGain && m.DL == 0.0f && m.DR == 0.0f && std::isfinite(m.gLL)) {
                MixFrames<Ops, R, In, Out, FloatOut>(nFrames, pIn, pOut,
                                                     [g = m.gLL](float xl, float xr) { return Pair{(xl + xr) * g, 0.0f}; });
                return;
            }
        }
        const float gR = bSameGain ? m.gLL : m.gLR;
        MixFrames<Ops, R, In, Out, FloatOut>(nFrames, pIn, pOut, [m, gR](float xl, float xr) {
            return Pair{Sum2(xl - m.DL, m.gLL, xr - m.DR, gR), 0.0f};
        });
    } else {
        const bool noCross = IsNear(m.gLR, 0.0f) && IsNear(m.gRL, 0.0f);
        if (noCross && IsNear(m.gLL, 1.0f) && IsNear(m.gRR, 1.0f) && m.DL == 0.0f && m.DR == 0.0f) {
            PassFrames<Ops, R, 2, FloatOut>(nFrames, pIn, pOut);
        } else if (noCross && IsNear(m.gRR, m.gLL)) {
            MixFrames<Ops, R, In, Out, FloatOut>(nFrames, pIn, pOut, [m](float xl, float xr) {
                return Pair{(xl - m.DL) * m.gLL, (xr - m.DR) * m.gLL};
            });
        } else {
            MixFrames<Ops, R, In, Out, FloatOut>(nFrames, pIn, pOut, [m](float xl, float xr) {
                const float l = xl - m.DL;
                const float r = xr - m.DR;
                return Pair{Sum2(l, m.gLL, r, m.gLR), Sum2(r, m.gRR, l, m.gRL)};
            });
        }
    }
}

// The table of an instruction set whose Entries::Block<R, In, Out, FloatOut>
// are built for it.
template <class Entries, class R, bool FloatOut>
constexpr void FillRow(BlockRoutine (&row)[4])
{
    row[0] = Entries::template Block<R, 1, 1, FloatOut>;
    row[1] = Entries::template Block<R, 1, 2, FloatOut>;
    row[2] = Entries::template Block<R, 2, 1, FloatOut>;
    row[3] = Entries::template Block<R, 2, 2, FloatOut>;
}

template <class Entries, bool FloatOut>
constexpr void FillRows(BlockRoutine (&rows)[kSampleFormatCount][4])
{
    FillRow<Entries, SReadPcm8, FloatOut>(rows[static_cast<int>(ESampleFormat::Pcm8)]);
    FillRow<Entries, SReadALaw, FloatOut>(rows[static_cast<int>(ESampleFormat::ALaw)]);
    FillRow<Entries, SReadMuLaw, FloatOut>(rows[static_cast<int>(ESampleFormat::MuLaw)]);
    FillRow<Entries, SReadPcm16, FloatOut>(rows[static_cast<int>(ESampleFormat::Pcm16)]);
    FillRow<Entries, SReadPcm24, FloatOut>(rows[static_cast<int>(ESampleFormat::Pcm24)]);
    FillRow<Entries, SReadPcm32, FloatOut>(rows[static_cast<int>(ESampleFormat::Pcm32)]);
    FillRow<Entries, SReadFloat32, FloatOut>(rows[static_cast<int>(ESampleFormat::Float32)]);
}

template <class Entries>
constexpr detail::SBlockTable MakeBlockTable()
{
    detail::SBlockTable table{};
    FillRows<Entries, false>(table.block16);
    FillRows<Entries, true>(table.blockFloat);
    table.byteCopy = Entries::ByteCopy;
    return table;
}

}  // namespace
}  // namespace mevo

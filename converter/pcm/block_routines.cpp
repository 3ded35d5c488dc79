// The block routines: N input frames through the DC offsets and the 2x2 gain
// matrix into N output frames. One instance per reader, channel pair and
// output kind, so the read is inlined and the loops vectorise. Which formula
// a block runs is decided once per block from the gains and offsets.
//
// Arithmetic: differences (x - D) are rounded to float; a single product of
// two floats is exact in double, so a float multiplication rounds it once; a
// sum of two products is formed in double and rounded once.
#include "converter/pcm/block_routines.h"

#include "converter/pcm/wide_clones.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace mevo {
namespace {

using BlockRoutine = CMevoAudioConverter::BlockRoutine;
using Pair = std::pair<float, float>;

// The gains and the offsets on the 16-bit scale, as one block uses them.
// Offsets within the tolerance of 0 are not subtracted.
struct SMix {
    float gLL, gRR, gLR, gRL;
    float DL, DR;
};

SMix MixOf(const CMevoAudioConverter& converter)
{
    const auto& g = converter.Gains();
    auto offset = [](float d) { return IsNear(d, 0.0f) ? 0.0f : kFullScale16 * d; };
    return {g.fLL, g.fRR, g.fLR, g.fRL, offset(converter.DcLeft()), offset(converter.DcRight())};
}

// Output samples are first gathered as floats on the 16-bit scale, a chunk
// at a time, then stored: the mixing loop and the store loop each vectorise.
constexpr size_t kChunkFrames = 512;

// Floats (read unaligned from pIn) times a power-of-two scale, saturated and
// truncated to 16 bits as Limit16 does: NaN lanes become 0, lanes from 2^31
// up are brought down (the conversion would give -2^31 for them), and the
// pack saturates the rest.
void Store16Portable(const BYTE* pIn, size_t n, float scale, BYTE* pOut)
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

#if MEVO_WITH_AVX2
// Limit16 of eight products: NaN lanes become 0 and lanes from 2^31 up are
// brought down before the conversion; the pack saturates the rest.
__attribute__((target("avx2"))) inline __m256i Limited32Avx2(__m256 y)
{
    // The minimum gives 32767 for a NaN lane; the mask clears it after the
    // conversion.
    return _mm256_and_si256(_mm256_cvttps_epi32(_mm256_min_ps(y, _mm256_set1_ps(32767.0f))),
                            _mm256_castps_si256(_mm256_cmp_ps(y, y, _CMP_ORD_Q)));
}

__attribute__((target("avx2"))) void Store16Avx2(const BYTE* pIn, size_t n, float scale, BYTE* pOut)
{
    const __m256 k = _mm256_set1_ps(scale);
    const __m256i indefinite = _mm256_set1_epi32(INT32_MIN);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256 a = _mm256_mul_ps(_mm256_loadu_ps(reinterpret_cast<const float*>(pIn + 4 * i)), k);
        const __m256 b = _mm256_mul_ps(_mm256_loadu_ps(reinterpret_cast<const float*>(pIn + 4 * i + 32)), k);
        // The plain conversion is Limit16 after the pack except where it
        // gives the indefinite value (NaN, |y| from 2^31): such rare groups
        // take the full rule.
        __m256i ia = _mm256_cvttps_epi32(a);
        __m256i ib = _mm256_cvttps_epi32(b);
        const __m256i odd = _mm256_or_si256(_mm256_cmpeq_epi32(ia, indefinite), _mm256_cmpeq_epi32(ib, indefinite));
        if (!_mm256_testz_si256(odd, odd)) {
            ia = Limited32Avx2(a);
            ib = Limited32Avx2(b);
        }
        // The pack works per 128-bit half; the quadword shuffle restores the order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(ia, ib), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut + 2 * i), packed);
    }
    Store16Portable(pIn + 4 * i, n - i, scale, pOut + 2 * i);
}

// Read once when the library loads.
const bool kHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
#endif

MEVO_INLINE_LOOP void Store16(const BYTE* pIn, size_t n, float scale, BYTE* pOut)
{
#if MEVO_WITH_AVX2
    if (kHasAvx2) return Store16Avx2(pIn, n, scale, pOut);
#endif
    Store16Portable(pIn, n, scale, pOut);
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
template <class R, int In, int Out, bool FloatOut, class Mix>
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
            Store16(reinterpret_cast<const BYTE*>(y), m * Out, 1.0f, pDst);
    }
}

// 24-bit samples to 16 bits through the integer reader's rule, eight at a
// time: each sample's three bytes become bytes 1 to 3 of a 32-bit lane (a
// byte shuffle), then the lanes are divided by 2^16 toward zero. The wide
// loads read 4 bytes past the 8 samples, so the last samples go singly.
#if MEVO_WITH_AVX2
// The same rule in AVX2, sixteen samples (48 bytes) at a time. The low half
// of a register takes samples 0 to 3 of p and the high half samples 8 to 11,
// so the pack of p and p + 12 leaves the sixteen in order without a shuffle
// across the halves. The loads read 4 bytes past the sixteen samples.
__attribute__((target("avx2"))) inline __m256i Pcm24QuotientsAvx2(const BYTE* p)
{
    const __m256i spread = _mm256_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11,  //
                                            -1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
    const __m256i bytes =
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 24), reinterpret_cast<const __m128i*>(p));
    // The lanes hold 256 times the sample: the magnitude shifted down by 16
    // with the sign put back is the quotient truncated toward zero. The
    // magnitude of -2^31 reads as 2^31 unsigned and gives -32768.
    const __m256i w = _mm256_shuffle_epi8(bytes, spread);
    return _mm256_sign_epi32(_mm256_srli_epi32(_mm256_abs_epi32(w), 16), w);
}

__attribute__((target("avx2"))) size_t Pcm24IntSamplesAvx2(const BYTE* pIn, size_t n, BYTE* pOut)
{
    size_t i = 0;
    for (; i + 16 <= n && (n - i) * 3 >= 52; i += 16) {
        const __m256i a = Pcm24QuotientsAvx2(pIn + 3 * i);
        const __m256i b = Pcm24QuotientsAvx2(pIn + 3 * i + 12);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut + 2 * i), _mm256_packs_epi32(a, b));
    }
    return i;
}
#endif

MEVO_INLINE_LOOP void Pcm24IntSamples(const BYTE* pIn, size_t n, BYTE* pOut)
{
#if MEVO_WITH_AVX2
    if (kHasAvx2) {
        const size_t done = Pcm24IntSamplesAvx2(pIn, n, pOut);
        pIn += 3 * done;
        pOut += 2 * done;
        n -= done;
    }
#endif
    using Bytes16 = unsigned char __attribute__((vector_size(16)));
    using Lanes4 = std::int32_t __attribute__((vector_size(16)));
    using Samples8 = std::int16_t __attribute__((vector_size(16)));
    const Bytes16 zero{};
    const Bytes16 spread = {16, 0, 1, 2, 16, 3, 4, 5, 16, 6, 7, 8, 16, 9, 10, 11};
    auto quotient = [&](const BYTE* p) {
        Bytes16 bytes;
        std::memcpy(&bytes, p, sizeof bytes);
        const auto v = reinterpret_cast<Lanes4>(__builtin_shuffle(bytes, zero, spread)) >> 8;
        return (v + ((v >> 31) & 0xFF)) >> 8;
    };
    size_t i = 0;
    for (; i + 8 <= n && (n - i) * 3 >= 28; i += 8) {
        const Lanes4 a = quotient(pIn + 3 * i);
        const Lanes4 b = quotient(pIn + 3 * i + 12);
        const Samples8 packed = {static_cast<std::int16_t>(a[0]), static_cast<std::int16_t>(a[1]),
                                 static_cast<std::int16_t>(a[2]), static_cast<std::int16_t>(a[3]),
                                 static_cast<std::int16_t>(b[0]), static_cast<std::int16_t>(b[1]),
                                 static_cast<std::int16_t>(b[2]), static_cast<std::int16_t>(b[3])};
        std::memcpy(pOut + 2 * i, &packed, sizeof packed);
    }
    for (; i < n; ++i) {
        const std::int16_t v = SReadPcm24::Int(pIn + 3 * i);
        std::memcpy(pOut + 2 * i, &v, sizeof v);
    }
}

#if MEVO_WITH_AVX2
// mu-law expansion computed in AVX2, eight codes at a time: the inverted
// code's step, biased by 33 (0x84 on the 16-bit scale), is shifted by its
// segment, the bias is removed and the sign applied. The same values as
// the decoding table.
__attribute__((target("avx2"))) inline __m256i MuLawExpandAvx2(__m128i codes8)
{
    const __m256i u = _mm256_xor_si256(_mm256_cvtepu8_epi32(codes8), _mm256_set1_epi32(0xFF));
    const __m256i bias = _mm256_set1_epi32(0x84);
    const __m256i step = _mm256_add_epi32(_mm256_slli_epi32(_mm256_and_si256(u, _mm256_set1_epi32(0x0F)), 3), bias);
    const __m256i segment = _mm256_srli_epi32(_mm256_and_si256(u, _mm256_set1_epi32(0x70)), 4);
    const __m256i magnitude = _mm256_sub_epi32(_mm256_sllv_epi32(step, segment), bias);
    const __m256i negative = _mm256_cmpgt_epi32(_mm256_and_si256(u, _mm256_set1_epi32(0x80)), _mm256_setzero_si256());
    // Negation where the sign bit is set: (m ^ -1) + 1.
    return _mm256_sub_epi32(_mm256_xor_si256(magnitude, negative), negative);
}

#endif

// Unsigned 8-bit samples to 16 bits, (b - 128) x 256, sixteen at a time:
// with the top bit flipped each byte is the high byte of its sample.
MEVO_INLINE_LOOP size_t Pcm8IntSamples(const BYTE* pIn, size_t n, BYTE* pOut)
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

#if MEVO_WITH_AVX2
// A-law expansion computed in AVX2, eight codes at a time: with the even
// bits restored, the step (times 16, biased by 8 in segment 0 and by 0x108
// above it) is shifted by the segment less one; bit 7 set means positive.
// The same values as the decoding table.
__attribute__((target("avx2"))) inline __m256i ALawExpandAvx2(__m128i codes8)
{
    const __m256i a = _mm256_xor_si256(_mm256_cvtepu8_epi32(codes8), _mm256_set1_epi32(0x55));
    const __m256i segment = _mm256_srli_epi32(_mm256_and_si256(a, _mm256_set1_epi32(0x70)), 4);
    const __m256i first = _mm256_cmpeq_epi32(segment, _mm256_setzero_si256());
    const __m256i bias = _mm256_blendv_epi8(_mm256_set1_epi32(0x108), _mm256_set1_epi32(8), first);
    const __m256i step = _mm256_add_epi32(_mm256_slli_epi32(_mm256_and_si256(a, _mm256_set1_epi32(0x0F)), 4), bias);
    const __m256i shift = _mm256_max_epi32(_mm256_sub_epi32(segment, _mm256_set1_epi32(1)), _mm256_setzero_si256());
    const __m256i magnitude = _mm256_sllv_epi32(step, shift);
    const __m256i negative = _mm256_cmpeq_epi32(_mm256_and_si256(a, _mm256_set1_epi32(0x80)), _mm256_setzero_si256());
    return _mm256_sub_epi32(_mm256_xor_si256(magnitude, negative), negative);
}

// Companded codes to 16 bits, sixteen at a time, through an expander of
// eight codes; gives the count done.
template <__m256i (*Expand)(__m128i)>
__attribute__((target("avx2"))) size_t CompandedIntSamplesAvx2(const BYTE* pIn, size_t n, BYTE* pOut)
{
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i codes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pIn + i));
        const __m256i a = Expand(codes);
        const __m256i b = Expand(_mm_srli_si128(codes, 8));
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut + 2 * i), packed);
    }
    return i;
}
#endif

// Unit gains, no cross terms, no offsets: 16-bit output takes the integer
// reader, float output only rescales.
template <class R, int Channels, bool FloatOut>
MEVO_INLINE_LOOP void PassFrames(LONG nFrames, const BYTE* pIn, BYTE* pOut)
{
    // Where the integer reader only limits the float one, the vectorised
    // store limits instead.
    if constexpr (!FloatOut && std::is_same_v<R, SReadFloat32>) {
        Store16(pIn, static_cast<size_t>(nFrames) * Channels, kFullScale16, pOut);
        return;
    }
    if constexpr (!FloatOut && R::kIntIsLimitedFloat) {
        MixFrames<R, 1, 1, false>(nFrames * Channels, pIn, pOut, [](float x, float) { return Pair{x, 0.0f}; });
        return;
    }
    if constexpr (!FloatOut && std::is_same_v<R, SReadPcm24>) {
        Pcm24IntSamples(pIn, static_cast<size_t>(nFrames) * Channels, pOut);
        return;
    }
    auto n = static_cast<size_t>(nFrames) * Channels;
    // The wide forms of the 8-bit integer readers; the tail goes singly.
    size_t done = 0;
    if constexpr (!FloatOut && std::is_same_v<R, SReadPcm8>) done = Pcm8IntSamples(pIn, n, pOut);
#if MEVO_WITH_AVX2
    if constexpr (!FloatOut && std::is_same_v<R, SReadMuLaw>)
        if (kHasAvx2) done = CompandedIntSamplesAvx2<MuLawExpandAvx2>(pIn, n, pOut);
    if constexpr (!FloatOut && std::is_same_v<R, SReadALaw>)
        if (kHasAvx2) done = CompandedIntSamplesAvx2<ALawExpandAvx2>(pIn, n, pOut);
#endif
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

template <class R, int In, int Out, bool FloatOut>
MEVO_WIDE_CLONES void ConvertBlock(LONG nFrames, const BYTE* pIn, BYTE* pOut, LONG& nOutBytes, const CMevoAudioConverter& converter)
{
    const SMix m = MixOf(converter);
    if constexpr (In == 1 && Out == 1) {
        if (IsNear(m.gLL, 1.0f) && m.DL == 0.0f)
            PassFrames<R, 1, FloatOut>(nFrames, pIn, pOut);
        else
            MixFrames<R, In, Out, FloatOut>(nFrames, pIn, pOut, [g = m.gLL, d = m.DL](float x, float) { return Pair{(x - d) * g, 0.0f}; });
    } else if constexpr (In == 1 && Out == 2) {
        if (IsNear(m.gLL, 1.0f) && IsNear(m.gRL, 1.0f)) {
            MixFrames<R, In, Out, FloatOut>(nFrames, pIn, pOut, [d = m.DL](float x, float) { return Pair{x - d, x - d}; });
        } else if (IsNear(m.gRL, m.gLL)) {
            MixFrames<R, In, Out, FloatOut>(nFrames, pIn, pOut, [g = m.gLL, d = m.DL](float x, float) {
                const float y = (x - d) * g;
                return Pair{y, y};
            });
        } else {
            MixFrames<R, In, Out, FloatOut>(nFrames, pIn, pOut, [m](float x, float) { return Pair{(x - m.DL) * m.gLL, (x - m.DL) * m.gRL}; });
        }
    } else if constexpr (In == 2 && Out == 1) {
        const bool bSameGain = IsNear(m.gLR, m.gLL);
        if constexpr (R::kSmallIntegers) {
            // Both products of a sample of at most 16 bits by a float gain
            // are exact in double, and so is their sum: the float sum of the
            // samples times the gain rounds to the same float.
            if (bSameGain && m.DL == 0.0f && m.DR == 0.0f && std::isfinite(m.gLL)) {
                MixFrames<R, In, Out, FloatOut>(nFrames, pIn, pOut,
                                                [g = m.gLL](float xl, float xr) { return Pair{(xl + xr) * g, 0.0f}; });
                nOutBytes += nFrames * converter.OutputFormat()->nBlockAlign;
                return;
            }
        }
        const float gR = bSameGain ? m.gLL : m.gLR;
        MixFrames<R, In, Out, FloatOut>(nFrames, pIn, pOut, [m, gR](float xl, float xr) {
            return Pair{Sum2(xl - m.DL, m.gLL, xr - m.DR, gR), 0.0f};
        });
    } else {
        const bool noCross = IsNear(m.gLR, 0.0f) && IsNear(m.gRL, 0.0f);
        if (noCross && IsNear(m.gLL, 1.0f) && IsNear(m.gRR, 1.0f) && m.DL == 0.0f && m.DR == 0.0f) {
            PassFrames<R, 2, FloatOut>(nFrames, pIn, pOut);
        } else if (noCross && IsNear(m.gRR, m.gLL)) {
            MixFrames<R, In, Out, FloatOut>(nFrames, pIn, pOut, [m](float xl, float xr) { return Pair{(xl - m.DL) * m.gLL, (xr - m.DR) * m.gLL}; });
        } else {
            MixFrames<R, In, Out, FloatOut>(nFrames, pIn, pOut, [m](float xl, float xr) {
                const float l = xl - m.DL;
                const float r = xr - m.DR;
                return Pair{Sum2(l, m.gLL, r, m.gLR), Sum2(r, m.gRR, l, m.gRL)};
            });
        }
    }
    nOutBytes += nFrames * converter.OutputFormat()->nBlockAlign;
}

// Rows in the order of ESampleFormat; columns 1->1, 1->2, 2->1, 2->2.
using PairRow = std::array<BlockRoutine, 4>;

template <class R, bool FloatOut>
constexpr PairRow kPairs = {ConvertBlock<R, 1, 1, FloatOut>, ConvertBlock<R, 1, 2, FloatOut>,
                            ConvertBlock<R, 2, 1, FloatOut>, ConvertBlock<R, 2, 2, FloatOut>};

template <bool FloatOut>
constexpr std::array<PairRow, kSampleFormatCount> kBlockTable = {
    kPairs<SReadPcm8, FloatOut>,  kPairs<SReadALaw, FloatOut>,  kPairs<SReadMuLaw, FloatOut>,
    kPairs<SReadPcm16, FloatOut>, kPairs<SReadPcm24, FloatOut>, kPairs<SReadPcm32, FloatOut>,
    kPairs<SReadFloat32, FloatOut>};

constexpr size_t PairIndex(int nInChannels, int nOutChannels)
{
    return static_cast<size_t>((nInChannels - 1) * 2 + (nOutChannels - 1));
}

}  // namespace

CMevoAudioConverter::BlockRoutine Block16RoutineFor(ESampleFormat format, int nInChannels, int nOutChannels)
{
    return kBlockTable<false>[static_cast<size_t>(format)][PairIndex(nInChannels, nOutChannels)];
}

CMevoAudioConverter::BlockRoutine BlockFloatRoutineFor(ESampleFormat format, int nInChannels, int nOutChannels)
{
    return kBlockTable<true>[static_cast<size_t>(format)][PairIndex(nInChannels, nOutChannels)];
}

namespace {

void ByteCopyBlock(LONG nFrames, const BYTE* pIn, BYTE* pOut, LONG& nOutBytes, const CMevoAudioConverter& converter)
{
    const LONG nBytes = nFrames * converter.InputFormat()->nBlockAlign;
    std::memcpy(pOut, pIn, static_cast<size_t>(nBytes));
    nOutBytes += nBytes;
}

#if MEVO_WITH_AVX2
// memcpy moves blocks of these sizes with the string-move instruction, which
// on some processors (AMD Zen among them) runs at a tenth of its speed when
// the destination starts just past the source's offset within a page, as a
// host's two buffers may. Plain 32-byte moves hold their speed at every
// offset.
__attribute__((target("avx2"))) void ByteCopyBlockAvx2(LONG nFrames, const BYTE* pIn, BYTE* pOut, LONG& nOutBytes,
                                                       const CMevoAudioConverter& converter)
{
    const size_t nBytes = static_cast<size_t>(nFrames) * converter.InputFormat()->nBlockAlign;
    size_t i = 0;
    for (; i + 128 <= nBytes; i += 128) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pIn + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pIn + i + 32));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pIn + i + 64));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pIn + i + 96));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut + i), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut + i + 32), b);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut + i + 64), c);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut + i + 96), d);
    }
    std::memcpy(pOut + i, pIn + i, nBytes - i);
    nOutBytes += static_cast<LONG>(nBytes);
}
#endif

}  // namespace

CMevoAudioConverter::BlockRoutine ByteCopyRoutine()
{
#if MEVO_WITH_AVX2
    if (kHasAvx2) return ByteCopyBlockAvx2;
#endif
    return ByteCopyBlock;
}

}  // namespace mevo

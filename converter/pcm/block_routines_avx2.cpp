// The AVX2 build of the block routines: the wide stores and the wide forms
// of the 24-bit and companded integer readers.
#include "converter/instruction_set.h"
#include "converter/pcm/block_routines.h"
#include "converter/pcm/sample_limit.h"
#include "converter/pcm/sample_readers.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

// The kernel is built for AVX2 as a whole, the mixing loops with their
// readers and lambdas, so the vectoriser sees one instruction set.
MEVO_AVX2_BEGIN
#include "converter/pcm/block_kernel.h"
namespace mevo {
namespace {

// Limit16 of eight products: NaN lanes become 0 and lanes from 2^31 up are
// brought down before the conversion; the pack saturates the rest.
inline __m256i Limited32(__m256 y)
{
    // The minimum gives 32767 for a NaN lane; the mask clears it after the
    // conversion.
    return _mm256_and_si256(_mm256_cvttps_epi32(_mm256_min_ps(y, _mm256_set1_ps(32767.0f))),
                            _mm256_castps_si256(_mm256_cmp_ps(y, y, _CMP_ORD_Q)));
}

// 24-bit samples to 16 bits as the portable loop does, sixteen samples (48
// bytes) at a time. The low half of a register takes samples 0 to 3 of p and
// the high half samples 8 to 11, so the pack of p and p + 12 leaves the
// sixteen in order without a shuffle across the halves. The loads read 4
// bytes past the sixteen samples.
inline __m256i Pcm24Quotients(const BYTE* p)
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

// mu-law expansion computed, eight codes at a time: the inverted code's
// step, biased by 33 (0x84 on the 16-bit scale), is shifted by its segment,
// the bias is removed and the sign applied. The same values as the decoding
// table.
inline __m256i MuLawExpand(__m128i codes8)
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

// A-law expansion, eight codes at a time: with the even bits restored, the
// step (times 16, biased by 8 in segment 0 and by 0x108 above it) is shifted
// by the segment less one; bit 7 set means positive. The same values as the
// decoding table.
inline __m256i ALawExpand(__m128i codes8)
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
size_t CompandedIntSamples(const BYTE* pIn, size_t n, BYTE* pOut)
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

struct SAvx2Ops {
    // Kept out of line: inlined into the mixing loop's chunk loop it keeps
    // the compiler from vectorising the mix.
    [[gnu::noinline]] static void Store16(const BYTE* pIn, size_t n, float scale, BYTE* pOut)
    {
        const __m256 k = _mm256_set1_ps(scale);
        const __m256i indefinite = _mm256_set1_epi32(INT32_MIN);
        size_t i = 0;
        for (; i + 16 <= n; i += 16) {
            const __m256 a = _mm256_mul_ps(_mm256_loadu_ps(reinterpret_cast<const float*>(pIn + 4 * i)), k);
            const __m256 b = _mm256_mul_ps(_mm256_loadu_ps(reinterpret_cast<const float*>(pIn + 4 * i + 32)), k);
            // The plain conversion is Limit16 after the pack except where it
            // gives the indefinite value (NaN, |y| from 2^31): such rare
            // groups take the full rule.
            __m256i ia = _mm256_cvttps_epi32(a);
            __m256i ib = _mm256_cvttps_epi32(b);
            const __m256i odd =
                _mm256_or_si256(_mm256_cmpeq_epi32(ia, indefinite), _mm256_cmpeq_epi32(ib, indefinite));
            if (!_mm256_testz_si256(odd, odd)) {
                ia = Limited32(a);
                ib = Limited32(b);
            }
            // The pack works per 128-bit half; the quadword shuffle restores the order.
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(ia, ib), 0xD8);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut + 2 * i), packed);
        }
        Store16Sse2(pIn + 4 * i, n - i, scale, pOut + 2 * i);
    }

    static void Pcm24IntSamples(const BYTE* pIn, size_t n, BYTE* pOut)
    {
        size_t i = 0;
        for (; i + 16 <= n && (n - i) * 3 >= 52; i += 16) {
            const __m256i a = Pcm24Quotients(pIn + 3 * i);
            const __m256i b = Pcm24Quotients(pIn + 3 * i + 12);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut + 2 * i), _mm256_packs_epi32(a, b));
        }
        Pcm24IntSamplesPortable(pIn + 3 * i, n - i, pOut + 2 * i);
    }

    template <class R>
    static size_t CodeIntSamples(const BYTE* pIn, size_t n, BYTE* pOut)
    {
        if constexpr (std::is_same_v<R, SReadMuLaw>) return CompandedIntSamples<MuLawExpand>(pIn, n, pOut);
        if constexpr (std::is_same_v<R, SReadALaw>) return CompandedIntSamples<ALawExpand>(pIn, n, pOut);
        return Pcm8IntSamplesSse2(pIn, n, pOut);
    }
};

struct SAvx2Entries {
    template <class R, int In, int Out, bool FloatOut>
    static void Block(LONG nFrames, const BYTE* pIn, BYTE* pOut, const SBlockMix& mix)
    {
        ConvertBlock<SAvx2Ops, R, In, Out, FloatOut>(nFrames, pIn, pOut, mix);
    }

    // memcpy moves blocks of these sizes with the string-move instruction,
    // which on some processors (AMD Zen among them) slows down, on some
    // tenfold, when the output starts 1 to 63 bytes past the input's offset
    // within a page, as a host's two buffers may. There plain 32-byte moves
    // hold their speed; at every other distance the string move is faster.
    static void ByteCopy(LONG nFrames, const BYTE* pIn, BYTE* pOut, const SBlockMix& mix)
    {
        const size_t nBytes = static_cast<size_t>(nFrames) * static_cast<size_t>(mix.nFrameBytes);
        const auto distance = (reinterpret_cast<std::uintptr_t>(pOut) - reinterpret_cast<std::uintptr_t>(pIn)) % 4096;
        if (distance == 0 || distance >= 64) {
            std::memcpy(pOut, pIn, nBytes);
            return;
        }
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
    }
};

constexpr detail::SBlockTable kAvx2Table = MakeBlockTable<SAvx2Entries>();

}  // namespace
}  // namespace mevo
MEVO_AVX2_END

const mevo::detail::SBlockTable& mevo::detail::Avx2BlockTable() { return kAvx2Table; }

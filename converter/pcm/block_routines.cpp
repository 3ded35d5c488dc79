/*
 * Builds the baseline table of conversion routines and answers lookups from it or from the AVX2
 * table. The kernel templates are instantiated here with the baseline operations; a lookup picks
 * the table by the active instruction set, then the row by format and the column by channel pair.
 */
#include "converter/pcm/block_routines.h"

#include "converter/instruction_set.h"
#include "converter/pcm/block_kernel.h"

namespace mevo {
namespace {

// The baseline instruction set (SSE2 on x86-64).
struct SBaselineOps {
    // Kept out of line, as the AVX2 one is, so the mixing loop vectorises.
    [[gnu::noinline]] static void Store16(const BYTE* pIn, size_t n, float scale, BYTE* pOut)
    {
        Store16Sse2(pIn, n, scale, pOut);
    }
    static void Pcm24IntSamples(const BYTE* pIn, size_t n, BYTE* pOut) { Pcm24IntSamplesPortable(pIn, n, pOut); }
    // The companded codes go through their tables one by one.
    template <class R>
    static size_t CodeIntSamples(const BYTE* pIn, size_t n, BYTE* pOut)
    {
        // The count may fall short of n: 20 samples give 16, and PassFrames converts the last 4
        // singly.
        if constexpr (std::is_same_v<R, SReadPcm8>) return Pcm8IntSamplesSse2(pIn, n, pOut);
        return 0;
    }
};

struct SBaselineEntries {
    template <class R, int In, int Out, bool FloatOut>
    static void Block(LONG nFrames, const BYTE* pIn, BYTE* pOut, const SBlockMix& mix)
    {
        ConvertBlock<SBaselineOps, R, In, Out, FloatOut>(nFrames, pIn, pOut, mix);
    }

    static void ByteCopy(LONG nFrames, const BYTE* pIn, BYTE* pOut, const SBlockMix& mix)
    {
        std::memcpy(pOut, pIn, static_cast<size_t>(nFrames) * static_cast<size_t>(mix.nFrameBytes));
    }
};

// Constant-initialised, so lookups from static constructors already find it filled.
constexpr detail::SBlockTable kBaselineTable = MakeBlockTable<SBaselineEntries>();

const detail::SBlockTable& ActiveTable()
{
    // The discarded branch needs no definition of Avx2BlockTable, so a build without AVX2 still
    // links.
    if constexpr (kWithAvx2) {
        if (ActiveInstructionSet() == EInstructionSet::Avx2) return detail::Avx2BlockTable();
    }
    return kBaselineTable;
}

constexpr size_t PairIndex(int nInChannels, int nOutChannels)
{
    // Must match the column order of FillRow: 2 in, 1 out gives 1 * 2 + 0 = 2. Counts other than 1
    // or 2 are not checked.
    return static_cast<size_t>((nInChannels - 1) * 2 + (nOutChannels - 1));
}

}  // namespace

BlockRoutine Block16RoutineFor(ESampleFormat format, int nInChannels, int nOutChannels)
{
    return ActiveTable().block16[static_cast<size_t>(format)][PairIndex(nInChannels, nOutChannels)];
}

BlockRoutine BlockFloatRoutineFor(ESampleFormat format, int nInChannels, int nOutChannels)
{
    return ActiveTable().blockFloat[static_cast<size_t>(format)][PairIndex(nInChannels, nOutChannels)];
}

BlockRoutine ByteCopyRoutine() { return ActiveTable().byteCopy; }

}  // namespace mevo

// Which vector routines the converter's stages run. Each stage that has wide
// routines keeps them in its own *_avx2.cpp file and one table of routines per
// instruction set; the processor is asked once, and every configuration takes
// its routines from the table of the answer. A build with MEVO_SIMD off has
// the baseline routines alone. The arithmetic is the same IEEE single and
// double operations in every table, so results do not depend on the machine.
#pragma once

#ifndef MEVO_WITH_AVX2
#define MEVO_WITH_AVX2 0
#endif

namespace mevo {

enum class EInstructionSet { Baseline, Avx2 };

// True where the build holds the AVX2 routines; selections test it with
// `if constexpr`, so a build without them never names them.
inline constexpr bool kWithAvx2 = MEVO_WITH_AVX2 != 0;

// The widest set that the build holds and the processor runs (AVX2 with
// FMA), asked of the processor once.
EInstructionSet ActiveInstructionSet();

// Test hook: every configuration made from now on takes the baseline
// routines, as on a processor without AVX2.
void UseBaselineRoutines();

}  // namespace mevo

// Brackets the definitions of an *_avx2.cpp file: the functions between are
// built for AVX2 and FMA while the rest of the library keeps the baseline
// flags. Every header shared with baseline code goes above the bracket, so
// none of its inline functions is built for the wider set; only a stage's
// kernel, written to be included once per instruction set with internal
// linkage, comes inside. Everything between has internal linkage: the tables
// are the only way in.
#if defined(__clang__)
#define MEVO_AVX2_BEGIN _Pragma("clang attribute push(__attribute__((target(\"avx2,fma\"))), apply_to = function)")
#define MEVO_AVX2_END _Pragma("clang attribute pop")
#else
#define MEVO_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,fma\")")
#define MEVO_AVX2_END _Pragma("GCC pop_options")
#endif

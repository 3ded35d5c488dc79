// Loops that the compiler widens exist twice: for the baseline instruction
// set and for AVX2, chosen once when the library is loaded. The arithmetic is
// the same IEEE single and double operations in both, so results do not
// depend on the machine. MEVO_BASELINE_ONLY builds the baseline alone, as a
// processor without AVX2 runs it (tests).
#pragma once

#if defined(__x86_64__) && !defined(MEVO_BASELINE_ONLY)
#define MEVO_WITH_AVX2 1
#define MEVO_WIDE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define MEVO_WITH_AVX2 0
#define MEVO_WIDE_CLONES
#endif
// The loops are inlined into each clone, so they are built for its width.
#define MEVO_INLINE_LOOP [[gnu::always_inline]] inline

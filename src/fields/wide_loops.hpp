// Row kernels compiled twice: once for the baseline x86-64 instruction set
// (two doubles per vector register) and once for AVX2 (four doubles), the
// latter chosen when the program starts on a processor that has it. The
// program stays portable; its hot row loops use the wider registers where
// they exist.
//
// Results stay the same bit for bit on either path: both versions perform
// the same element-wise IEEE operations in the same order, only more
// elements at once. No sum is reordered by the wider version (reductions in
// the tagged loops are of whole numbers or NaN tests), and nothing is fused
// into a multiply-add (no "fma" target, and -ffp-contract=off).
//
// The builds with bounds checks (Debug, Sanitize) keep one version: there
// the clones would only double the compile time of the checked code.
#pragma once

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__OPTIMIZE__) && \
    !defined(FLUVIA_BOUNDS_CHECK)
#define FLUVIA_WIDE_LOOPS __attribute__((target_clones("avx2", "default")))
#else
#define FLUVIA_WIDE_LOOPS
#endif

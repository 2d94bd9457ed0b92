// Loops that the compiler runs many lanes wide: on x86-64 a function marked with
// HARVEL_VECTOR_CLONES is built twice, for AVX2 and for the baseline instruction set, and the
// loader picks the copy the processor supports. Elsewhere the mark does nothing. Both copies
// compute the same results: the build forms no fused multiply-adds (CMakeLists.txt).
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define HARVEL_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define HARVEL_VECTOR_CLONES
#endif

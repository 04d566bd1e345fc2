// Marks a loop worth compiling again for wider vector units; the CPU's best clone is picked when
// the program starts. The library never fuses multiply-adds (-ffp-contract=off), so every clone
// computes the same samples as the plain build.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#define SV_VECTOR_CLONES [[gnu::target_clones("avx512f", "avx2", "default")]]
#else
#define SV_VECTOR_CLONES
#endif

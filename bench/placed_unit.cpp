// SPDX-License-Identifier: MIT
// The library's one source unit, its code moved by INSREMQUE_BENCH_PAD bytes
// from a 64-byte boundary, for the benchmark's placements of the callee.
// Its functions are aligned to 8 bytes (the build's option), so that each
// step of 8 moves them.
#define INSREMQUE_BENCH_STR2(x) #x
#define INSREMQUE_BENCH_STR(x) INSREMQUE_BENCH_STR2(x)
#if INSREMQUE_BENCH_PAD > 0
asm(".text\n\t.p2align 6\n\t.skip " INSREMQUE_BENCH_STR(INSREMQUE_BENCH_PAD) ", 0xcc\n\t.previous");
#else
asm(".text\n\t.p2align 6\n\t.previous");
#endif
#include "../src/insremque.cpp"

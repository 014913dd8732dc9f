/* SPDX-License-Identifier: MIT */
/* The hand-written floor: insque and remque written in assembly
 * (floor_pair.S), plain and checked, with the archives' calling
 * convention, checks and refusal reasons, each common path laid out as it
 * runs fastest: the benchmark's rows of what the exported calls could be
 * at best, and tests/floor_pair_test.cpp holds them to the archives'
 * behaviour on every small queue state. */
#ifndef INSREMQUE_BENCH_FLOOR_PAIR_H
#define INSREMQUE_BENCH_FLOOR_PAIR_H

/* (Declared as the library declares its own, so that a caller's code
 * around the calls is the same as around the library's.) */
#ifdef __cplusplus
#define INSREMQUE_FLOOR_NOTHROW noexcept
extern "C" {
#else
#define INSREMQUE_FLOOR_NOTHROW
#endif

void insremque_floor_insque(void *element, void *pred) INSREMQUE_FLOOR_NOTHROW;
void insremque_floor_remque(void *element) INSREMQUE_FLOOR_NOTHROW;
void insremque_floor_checked_insque(void *element, void *pred) INSREMQUE_FLOOR_NOTHROW;
void insremque_floor_checked_remque(void *element) INSREMQUE_FLOOR_NOTHROW;

/* What the checked pair calls on a refused call, having written nothing,
 * then returns: CODE is the operation (INSREMQUE_INSQUE or
 * INSREMQUE_REMQUE) times 256 plus the reason (enum insremque_reason).
 * Defined by the program that links the pair. */
void insremque_floor_refused(unsigned code, void *element, void *pred);

#ifdef __cplusplus
}
#endif

#endif

/* SPDX-License-Identifier: MIT */
/* checker_refusals N: what a refused call costs under insremque-check
 * --keep-going, with its callers named and without.  It makes N refused
 * calls (a remque of a null element, two calls deep) and prints the wall
 * time per refusal, in ms.  Run by scripts/bench-checker.sh. */
#include <insremque.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

__attribute__((noinline)) static void cancel(void *timer) { remque(timer); }
__attribute__((noinline)) static void cancel_all(long n) {
    long i;
    for (i = 0; i < n; ++i) cancel(0);
}

int main(int argc, char **argv) {
    const long n = argc > 1 ? atol(argv[1]) : 10000;
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    cancel_all(n);
    clock_gettime(CLOCK_MONOTONIC, &end);
    printf("%.3f\n", ((double)(end.tv_sec - start.tv_sec) * 1e3 +
                      (double)(end.tv_nsec - start.tv_nsec) / 1e6) /
                         (double)n);
    return 0;
}

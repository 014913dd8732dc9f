/* SPDX-License-Identifier: MIT */
/* checker_threads THREADS OPERATIONS: what insremque-check costs a threaded
 * program.  Each of THREADS threads moves elements round a ring of its own,
 * OPERATIONS times (one remque and one insque each), all starting together;
 * it prints the wall time per operation, in ns, of the slowest thread.  Run
 * plainly and under insremque-check by scripts/bench-checker.sh, which
 * prints the ratios. */
#include <insremque.h>

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

struct element {
    struct element *next, *prev;
};

enum { ring_size = 8 };

static pthread_barrier_t start;
static long operations;

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

static void *work(void *out) {
    struct element ring[ring_size];
    long i;
    int k;
    double begin;
    ring[0].next = ring[0].prev = &ring[0];
    for (k = 1; k < ring_size; ++k) insque(&ring[k], &ring[k - 1]);
    pthread_barrier_wait(&start);
    begin = now();
    for (i = 0; i < operations; ++i) {
        struct element *e = &ring[i % ring_size], *after = e->prev->prev;
        remque(e);
        insque(e, after);
    }
    *(double *)out = (now() - begin) / (double)operations;
    return NULL;
}

int main(int argc, char **argv) {
    int threads = argc > 2 ? atoi(argv[1]) : 0, t;
    pthread_t id[64];
    double ns[64], slowest = 0;
    operations = argc > 2 ? atol(argv[2]) : 0;
    if (threads < 1 || threads > 64 || operations < 1) {
        fprintf(stderr, "usage: checker_threads THREADS(1-64) OPERATIONS\n");
        return 2;
    }
    pthread_barrier_init(&start, NULL, (unsigned)threads);
    for (t = 0; t < threads; ++t) pthread_create(&id[t], NULL, work, &ns[t]);
    for (t = 0; t < threads; ++t) {
        pthread_join(id[t], NULL);
        if (ns[t] > slowest) slowest = ns[t];
    }
    printf("%.3f\n", slowest);
    return 0;
}

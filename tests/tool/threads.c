/* SPDX-License-Identifier: MIT */
/* Sound calls for the summary to count, made at once by more threads than
 * have a count of their own, or by one thread and a signal handler that
 * interrupts it again and again:
 *   threads THREADS ROUNDS   THREADS threads, each ROUNDS rounds; then a
 *                            child, forked, makes one round
 *   threads --signal ROUNDS  ROUNDS rounds, and a round in each SIGALRM
 *                            handler, every 20 microseconds; prints
 *                            "handled: N"
 * A round is two calls: an element inserted after a lone element of the
 * thread's own, and removed again.  Like the stand-in, it declares the
 * operations itself. */
#define _GNU_SOURCE
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

void insque(void *element, void *pred);
void remque(void *element);

struct element {
    struct element *next;
    struct element *prev;
};

static long rounds;
static pthread_barrier_t start;
static volatile sig_atomic_t handled;

static void round_trip(void) {
    struct element lone = {0, 0}, e;
    insque(&e, &lone);
    remque(&e);
}

static void *thread(void *arg) {
    (void)arg;
    pthread_barrier_wait(&start); /* all at once */
    for (long i = 0; i < rounds; ++i) round_trip();
    return 0;
}

static void on_alarm(int sig) {
    (void)sig;
    round_trip();
    ++handled;
}

int main(int argc, char **argv) {
    if (argc != 3) return 2;
    rounds = atol(argv[2]);
    if (strcmp(argv[1], "--signal") == 0) {
        const struct itimerval often = {{0, 20}, {0, 20}}, off = {{0, 0}, {0, 0}};
        signal(SIGALRM, on_alarm);
        setitimer(ITIMER_REAL, &often, 0);
        for (long i = 0; i < rounds; ++i) round_trip();
        setitimer(ITIMER_REAL, &off, 0);
        printf("handled: %d\n", (int)handled);
        return 0;
    }
    const int n = atoi(argv[1]);
    pthread_t *threads = calloc((size_t)n, sizeof *threads);
    if (threads == 0 || pthread_barrier_init(&start, 0, (unsigned)n) != 0) return 1;
    for (int i = 0; i < n; ++i)
        if (pthread_create(&threads[i], 0, thread, 0) != 0) return 1;
    for (int i = 0; i < n; ++i) pthread_join(threads[i], 0);
    const pid_t child = fork();
    if (child == 0) {
        round_trip();
        exit(0);
    }
    int status = 1;
    return child < 0 || waitpid(child, &status, 0) != child || status != 0;
}

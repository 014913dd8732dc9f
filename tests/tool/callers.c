/* SPDX-License-Identifier: MIT */
/* A program whose refused call is two calls deep: main calls schedule,
 * which calls queue_push, which inserts an element a second time.  Each
 * call stands on a line of its own, marked "call:", so that the test finds
 * its number.  Like the stand-in, it declares the operations itself.
 *   callers                the refusal, from main
 *   callers --signal       refusals in a SIGALRM handler, 20 of them, while
 *                          the program loops over malloc, free, dlopen and
 *                          dlclose
 *   callers --traced       the same as without, in a process that another
 *                          tracer holds already, so that no other can trace it
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

void insque(void *element, void *pred);
void remque(void *element);

struct job {
    struct job *next;
    struct job *prev;
};

static struct job a, b;

__attribute__((noinline)) void queue_push(struct job *e, struct job *after) {
    insque(e, after); /* call: queue_push */
    puts("pushed");
}

__attribute__((noinline)) void schedule(struct job *e, struct job *after) {
    queue_push(e, after); /* call: schedule */
    puts("scheduled");
}

/* A timer of 5 ms, started again once each refusal is reported, so that
 * the program goes on between them however long a report takes. */
static const struct itimerval soon = {{0, 0}, {0, 5000}};
static volatile sig_atomic_t refusals;
static void on_alarm(int sig) {
    (void)sig;
    remque(0); /* call: on_alarm */
    if (++refusals < 20) setitimer(ITIMER_REAL, &soon, 0);
}

/* A child that traces this process (seized, so that it does not stop) and
 * passes on each signal that stops it, until it ends. */
static void be_traced(void) {
    const pid_t traced = getpid();
    int ready[2];
    char c;
    if (pipe(ready) != 0) exit(1);
    if (fork() == 0) {
        int status;
        if (ptrace(PTRACE_SEIZE, traced, 0, 0) != 0) _exit(1);
        if (write(ready[1], "", 1) != 1) _exit(1);
        while (waitpid(traced, &status, __WALL) == traced && WIFSTOPPED(status))
            ptrace(PTRACE_CONT, traced, 0, status >> 16 != 0 ? 0 : WSTOPSIG(status));
        _exit(0);
    }
    if (read(ready[0], &c, 1) != 1) exit(1);
}

int main(int argc, char **argv) {
    const char *how = argc > 1 ? argv[1] : "";
    insque(&a, 0);
    insque(&b, &a);
    if (strcmp(how, "--traced") == 0) be_traced();
    if (strcmp(how, "--signal") == 0) {
        struct sigaction on;
        memset(&on, 0, sizeof on);
        on.sa_handler = on_alarm;
        on.sa_flags = SA_RESTART;
        sigaction(SIGALRM, &on, 0);
        setitimer(ITIMER_REAL, &soon, 0);
        while (refusals < 20) {
            void *h = dlopen("libm.so.6", RTLD_NOW);
            free(malloc(64));
            if (h) dlclose(h);
        }
        printf("refusals: %d\n", (int)refusals);
        return 0;
    }
    schedule(&b, &a); /* call: main */
    return 0;
}

/* SPDX-License-Identifier: MIT */
/* A program whose refused call (a double insert) is two calls deep: main
 * calls schedule, which calls PUSH (queue_push unless the build names it
 * otherwise), which inserts an element a second time.  Each call stands on
 * a line of its own, marked "call:".  Like the stand-in, it declares the
 * operations itself.
 *   stack_probe              the refusal
 *   stack_probe --traced     the same, in a process that another tracer
 *                            holds already, so that no other can trace it
 *   stack_probe --nothing    no call at all
 *   stack_probe --direct HELPER [MODE]
 *       no refusal: PUSH's call of report is the site, for which report
 *       runs insremque-stack HELPER as the checked library does (in a
 *       child that waits at a gate until this process lets it trace it,
 *       with an empty environment and standard output a pipe), waits for
 *       it, and copies its lines to standard output, then "status: exit N"
 *       or "status: signal N"; for conditions that the library does not
 *       make for it, by MODE:
 *     --gone        the helper is given a process that has ended
 *     --undumpable  this process is not dumpable
 *     --inherited   the helper starts with every signal blocked, SIGALRM
 *                   ignored, and the pipe full, so that only its own time
 *                   limit ends its wait
 * Built as C++ with LONG_NAMESPACE defined, PUSH is a member function of
 * a class template in that namespace; with INLINED defined, it is inlined
 * into schedule. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __cplusplus
extern "C" {
#endif
void insque(void *element, void *pred);
#ifdef __cplusplus
}
#endif

struct job {
    struct job *next;
    struct job *prev;
};

static struct job a, b;
static const char *helper, *mode = "";

static int is(const char *m) { return strcmp(mode, m) == 0; }

/* Fills the pipe that `fd` writes, so that a write blocks: how much. */
static size_t fill(int fd) {
    static const char filler[4096] = {0};
    size_t filled = 0;
    ssize_t n;
    fcntl(fd, F_SETFL, O_NONBLOCK);
    while ((n = write(fd, filler, sizeof filler)) > 0) filled += (size_t)n;
    fcntl(fd, F_SETFL, 0);
    return filled;
}

__attribute__((noinline)) static void report(void) {
    const uintptr_t caller = (uintptr_t)__builtin_return_address(0);
    pid_t target = getpid(), thread = (pid_t)syscall(SYS_gettid);
    if (is("--gone")) {
        const pid_t ended = fork();
        if (ended == 0) _exit(0);
        waitpid(ended, 0, 0);
        target = thread = ended;
    }
    char pid[24], tid[24], site[24], callers[] = "8", name[] = "insremque-stack";
    snprintf(pid, sizeof pid, "%ld", (long)target);
    snprintf(tid, sizeof tid, "%ld", (long)thread);
    snprintf(site, sizeof site, "%" PRIxPTR, caller);
    char *argv[] = {name, pid, tid, site, callers, 0};
    char *envp[] = {0};
    int out[2], gate[2];
    if (pipe(out) != 0 || pipe2(gate, O_CLOEXEC) != 0) exit(1);
    size_t filled = 0;
    if (is("--inherited")) {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, 0);
        signal(SIGALRM, SIG_IGN);
        filled = fill(out[1]);
    }
    const pid_t child = fork();
    if (child == 0) {
        char c;
        close(gate[1]);
        while (read(gate[0], &c, 1) < 0 && errno == EINTR) {}
        dup2(out[1], 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execve(helper, argv, envp);
        _exit(127);
    }
    close(gate[0]);
    close(out[1]);
    prctl(PR_SET_PTRACER, (unsigned long)child, 0, 0, 0);
    close(gate[1]);
    int status = 0;
    while (waitpid(child, &status, __WALL) < 0 && errno == EINTR) {}
    prctl(PR_SET_PTRACER, 0UL, 0, 0, 0);
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
        const size_t skip = filled < (size_t)n ? filled : (size_t)n;
        filled -= skip;
        fwrite(buffer + skip, 1, (size_t)n - skip, stdout);
    }
    if (WIFSIGNALED(status)) {
        printf("status: signal %d\n", WTERMSIG(status));
    } else {
        printf("status: exit %d\n", WEXITSTATUS(status));
    }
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

#ifdef LONG_NAMESPACE
namespace LONG_NAMESPACE {
template <int N>
struct queue {
    __attribute__((noinline)) static void push(void) {
        if (helper != 0) {
            report(); /* call: report */
        } else {
            insque(&b, &a); /* call: member push */
        }
    }
};
} // namespace LONG_NAMESPACE
#define PUSH LONG_NAMESPACE::queue<1>::push
#else
#ifndef PUSH
#define PUSH queue_push
#endif
#ifdef INLINED
static inline __attribute__((always_inline)) void PUSH(void) {
#else
__attribute__((noinline)) void PUSH(void) {
#endif
    if (helper != 0) {
        report(); /* call: report */
    } else {
        insque(&b, &a); /* call: push */
    }
}
#endif

__attribute__((noinline)) void schedule(void) { PUSH(); /* call: schedule */ }

int main(int argc, char **argv) {
    const char *how = argc > 1 ? argv[1] : "";
    if (strcmp(how, "--nothing") == 0) return 0;
    if (strcmp(how, "--direct") == 0) {
        if (argc < 3) return 2;
        helper = argv[2];
        if (argc > 3) mode = argv[3];
    }
    if (is("--undumpable")) prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    if (strcmp(how, "--traced") == 0) be_traced();
    if (helper == 0) insque(&a, 0), insque(&b, &a);
    schedule(); /* call: main */
    return 0;
}

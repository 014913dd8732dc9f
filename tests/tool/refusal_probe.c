/* SPDX-License-Identifier: MIT */
/* A program that makes its refused calls in the conditions that a report
 * must survive: each scenario refuses (remque of an element whose
 * successor does not link back, called from refuse_here) and prints what
 * it found on standard output.  Like the stand-in, it declares the
 * operations itself.
 *   threads N       N threads refuse at the same moment
 *   forking         another thread forks children that live for seconds,
 *                   without exec, all through the refusal; prints how long
 *                   the refusal took
 *   cancel          a thread refuses with a cancellation pending, then
 *                   meets a cancellation point
 *   seccomp         under a filter that kills the process for any new
 *                   process
 *   altstack SIZE   in a signal handler on an alternate stack of SIZE bytes
 *   nproc           with no process left to start (RLIMIT_NPROC of 0)
 *   chroot DIR      after a chroot into DIR, which holds nothing
 *   setuid UID      after the process changed its user to UID
 *   vfork [exit]    in a vfork child, which then exits (by exit(3), where
 *                   "exit" follows, else by _exit)
 *   sigpipe         with standard error a pipe that no one reads
 *   sigabrt         with a SIGABRT handler of the program's
 *   sigabrt-blocked with SIGABRT blocked
 *   slow            (for a helper that never ends) prints how long the
 *                   refusal took, and whether a child is left to reap
 */
#define _GNU_SOURCE
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

void insque(void *element, void *pred);
void remque(void *element);

struct job {
    struct job *next;
    struct job *prev;
};

/* An element whose successor links back elsewhere. */
static struct job a, b, stray;

/* (The count after the call keeps it from being a tail jump, which would
 * leave no frame of this function's.) */
static volatile int refused;
__attribute__((noinline)) void refuse_here(void) {
    remque(&a); /* call: refuse_here */
    refused = refused + 1;
}

static void set_up(void) {
    insque(&a, 0);
    insque(&b, &a);
    b.prev = &stray;
}

static long long now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

static pthread_barrier_t start;
static void *at_once(void *unused) {
    (void)unused;
    pthread_barrier_wait(&start);
    refuse_here();
    return 0;
}

static volatile int refusing = 1;
static pid_t children[4096];
static int forked;
static void *forker(void *unused) {
    (void)unused;
    while (refusing && forked < 4096) {
        const pid_t child = fork();
        if (child == 0) {
            sleep(4);
            _exit(0);
        }
        if (child > 0) children[forked++] = child;
        usleep(200);
    }
    return 0;
}

static void *cancelled(void *unused) {
    (void)unused;
    pthread_cancel(pthread_self());
    refuse_here();
    puts("refused with a cancellation pending");
    fflush(stdout);
    pthread_testcancel();
    puts("not cancelled");
    return 0;
}

static void on_signal(int sig) {
    (void)sig;
    refuse_here();
}

static void on_abort(int sig) {
    (void)sig;
    static const char said[] = "handled SIGABRT\n";
    if (write(1, said, sizeof said - 1) < 0) _exit(3);
}

static int no_new_processes(void) {
    struct sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 4, 0),
#ifdef SYS_clone3
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 3, 0),
#else
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0xffffff, 3, 0),
#endif
#ifdef SYS_fork
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fork, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_vfork, 1, 0),
#else
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0xffffff, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0xffffff, 1, 0),
#endif
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
    };
    struct sock_fprog program = {sizeof code / sizeof code[0], code};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0;
}

int main(int argc, char **argv) {
    const char *how = argc > 1 ? argv[1] : "";
    const char *value = argc > 2 ? argv[2] : "0";
    set_up();
    if (strcmp(how, "threads") == 0) {
        const int n = atoi(value);
        pthread_t t[64];
        pthread_barrier_init(&start, 0, (unsigned)n);
        for (int i = 0; i < n; ++i) pthread_create(&t[i], 0, at_once, 0);
        for (int i = 0; i < n; ++i) pthread_join(t[i], 0);
        printf("threads: %d\n", n);
    } else if (strcmp(how, "forking") == 0 || strcmp(how, "slow") == 0) {
        pthread_t t;
        const int forking = how[0] == 'f';
        if (forking) pthread_create(&t, 0, forker, 0);
        usleep(20000);
        const long long began = now_ms();
        refuse_here();
        const long long took = now_ms() - began;
        refusing = 0;
        if (forking) pthread_join(t, 0);
        printf("the refusal took %s\n", took < 3000 ? "less than 3 s" : "3 s or more");
        if (!forking) {
            printf("a child to reap: %s\n", waitpid(-1, 0, __WALL) > 0 ? "yes" : "no");
        }
        for (int i = 0; i < forked; ++i) kill(children[i], SIGKILL), waitpid(children[i], 0, 0);
    } else if (strcmp(how, "cancel") == 0) {
        pthread_t t;
        void *result = 0;
        pthread_create(&t, 0, cancelled, 0);
        pthread_join(t, &result);
        printf("cancelled: %s\n", result == PTHREAD_CANCELED ? "yes" : "no");
    } else if (strcmp(how, "seccomp") == 0) {
        if (no_new_processes() != 0) return 2;
        refuse_here();
        puts("refused under seccomp");
    } else if (strcmp(how, "altstack") == 0) {
        stack_t st;
        st.ss_size = (size_t)atol(value);
        st.ss_sp = malloc(st.ss_size);
        st.ss_flags = 0;
        struct sigaction on;
        memset(&on, 0, sizeof on);
        on.sa_handler = on_signal;
        on.sa_flags = SA_ONSTACK;
        if (sigaltstack(&st, 0) != 0 || sigaction(SIGUSR1, &on, 0) != 0) return 2;
        raise(SIGUSR1);
        printf("refused on a stack of %s bytes\n", value);
    } else if (strcmp(how, "nproc") == 0) {
        const struct rlimit none = {0, 0};
        if (setrlimit(RLIMIT_NPROC, &none) != 0) return 2;
        refuse_here();
        puts("refused with no process left");
    } else if (strcmp(how, "chroot") == 0) {
        if (chroot(value) != 0 || chdir("/") != 0) return 2;
        refuse_here();
        puts("refused in a chroot");
    } else if (strcmp(how, "setuid") == 0) {
        if (setgid((gid_t)atoi(value)) != 0 || setuid((uid_t)atoi(value)) != 0) return 2;
        refuse_here();
        puts("refused as another user");
    } else if (strcmp(how, "vfork") == 0) {
        const int with_exit = strcmp(value, "exit") == 0;
        const pid_t child = vfork();
        if (child == 0) {
            refuse_here();
            if (with_exit) exit(0);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        printf("child %s\n", WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "exited" : "failed");
    } else if (strcmp(how, "sigpipe") == 0) {
        int p[2];
        const int err = dup(2);
        if (pipe(p) != 0 || close(p[0]) != 0 || dup2(p[1], 2) != 2) return 2;
        refuse_here();
        dup2(err, 2);
        puts("survived a closed standard error");
    } else if (strcmp(how, "sigabrt") == 0) {
        signal(SIGABRT, on_abort);
        refuse_here();
        puts("returned");
    } else if (strcmp(how, "sigabrt-blocked") == 0) {
        sigset_t abrt;
        sigemptyset(&abrt);
        sigaddset(&abrt, SIGABRT);
        if (sigprocmask(SIG_BLOCK, &abrt, 0) != 0) return 2;
        refuse_here();
        puts("returned");
    } else {
        return 2;
    }
    return 0;
}

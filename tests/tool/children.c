/* SPDX-License-Identifier: MIT */
/* The children tests' program: a child that uses a queue, and a parent
 * that starts one in each way that a program can.
 *
 *   children queue         three sound calls; prints "queue: 1 2"
 *   children plant         a double insert, then prints "planted"
 *   children none          calls nothing; prints "none"
 *   children env           prints its process ID, its LD_PRELOAD and its
 *                          INSREMQUE_ variables
 *   children HOW PRELOAD PROGRAM [ARG...]
 *                          starts PROGRAM with the environment's LD_PRELOAD
 *                          replaced by PRELOAD ("-": as it is; "": removed;
 *                          "!": an empty environment, for the ways that
 *                          take one), by HOW: execve, execv, execvp,
 *                          execvpe, execl, execlp, execle, fexecve (these
 *                          exec; at most two ARGs for the execl ones),
 *                          posix_spawn, posix_spawnp, fork or vfork (then
 *                          execve), seteuid (to nobody, as root, then
 *                          execve), seccomp (under a filter that kills it
 *                          for fgetxattr, then execve), threads (8 that
 *                          posix_spawn at once: PROGRAM queue from the
 *                          even ones, ARG alone from the odd), vforks (32 times, then prints how
 * many mappings it kept of them), or handler (execve in a signal handler on an alternate stack of 8
 * KiB, above a page that faults).  An ARG "@big" is one longer than the kernel takes.  Where the
 * call fails, prints "HOW: ERRNO" (the number, and the descriptor that it would open next) and
 *                          exits 127; a spawned child's status is the
 *                          program's.
 * Linked dynamically with the plain library, as the stand-in is; it
 * declares the two functions itself.  Built with CHILDREN_WITHOUT_QUEUE,
 * it is a launcher alone, that needs no library. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <linux/filter.h>
#include <pthread.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

void insque(void *element, void *pred);
void remque(void *element);

extern char **environ;

struct job {
    struct job *next, *prev;
    int id;
};

#ifdef CHILDREN_WITHOUT_QUEUE
/* (A launcher of the other ELF class, for which no library is built.) */
static int queue(int plant) {
    (void)plant;
    fputs("children: built without the queue\n", stderr);
    return 2;
}
#else
static int queue(int plant) {
    static struct job a = {0, 0, 1}, b = {0, 0, 2}, c = {0, 0, 3};
    insque(&a, 0);
    insque(&b, &a);
    if (plant) {
        insque(&b, &a); /* b already follows a */
        puts("planted");
        return 0;
    }
    insque(&c, &b);
    remque(&c);
    printf("queue: %d %d\n", a.id, a.next->id);
    return 0;
}
#endif

static int show_env(void) {
    char **e;
    printf("pid: %ld\n", (long)getpid());
    for (e = environ; *e != 0; ++e)
        if (strncmp(*e, "LD_PRELOAD=", 11) == 0 || strncmp(*e, "INSREMQUE_", 10) == 0) puts(*e);
    return 0;
}

static const char *how, *program;
static char **args, **env, *nothing;

static void *spawner(void *which) {
    char queue_word[] = "queue";
    char *even[3] = {0, 0, 0}, *odd[2] = {0, 0};
    char **spawned_args = (long)which % 2 == 0 ? even : odd;
    pid_t child;
    int status, error;
    even[0] = args[0], even[1] = queue_word, odd[0] = args[1];
    error = posix_spawn(&child, spawned_args[0], 0, 0, spawned_args, env);
    if (error != 0) return (void *)(long)error;
    if (waitpid(child, &status, 0) != child || status != 0) return (void *)(long)ECHILD;
    return 0;
}

static void start(int sig) {
    (void)sig;
    execve(program, args, env);
}

/* (With the descriptor that the process would open next: the call's own
 * are closed again.) */
static int failed(int error) {
    const int next = dup(1);
    printf("%s: %d (next descriptor %d)\n", how, error, next);
    fflush(stdout);
    return 127;
}

static int spawned(int error, pid_t pid) {
    int status;
    if (error != 0) return failed(error);
    if (waitpid(pid, &status, 0) != pid) return failed(errno);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/* The process's mappings, as /proc/self/maps counts them. */
static int mappings(void) {
    FILE *maps = fopen("/proc/self/maps", "r");
    int n = 0, c;
    if (maps == 0) return -1;
    while ((c = getc(maps)) != EOF) n += c == '\n';
    fclose(maps);
    return n;
}

/* An argument longer than the kernel takes (128 KiB). */
static char *big(void) {
    static char text[200000];
    memset(text, 'x', sizeof text - 1);
    return text;
}

int main(int count, char **argv) {
    /* (Kept in memory across the vfork below, which -Os would let clobber
     * the register that holds it.) */
    volatile int argc = count;
    const char *preload;
    pid_t pid;
    int i;
    if (argc == 2 && strcmp(argv[1], "queue") == 0) return queue(0);
    if (argc == 2 && strcmp(argv[1], "plant") == 0) return queue(1);
    if (argc == 2 && strcmp(argv[1], "none") == 0) return puts("none") < 0;
    if (argc == 2 && strcmp(argv[1], "env") == 0) return show_env();
    if (argc < 4) {
        fputs("usage: children queue|plant|none|env, or HOW PRELOAD PROGRAM [ARG...]\n", stderr);
        return 2;
    }
    how = argv[1], preload = argv[2], program = argv[3], args = argv + 3;
    for (i = 4; i < argc; ++i)
        if (strcmp(argv[i], "@big") == 0) argv[i] = big();
    env = environ;
    if (strcmp(preload, "!") == 0)
        env = &nothing;
    else if (strcmp(preload, "") == 0)
        unsetenv("LD_PRELOAD");
    else if (strcmp(preload, "-") != 0)
        setenv("LD_PRELOAD", preload, 1);
    if (env != &nothing) env = environ;
    fflush(stdout);
    if (strcmp(how, "execve") == 0) {
        execve(program, args, env);
    } else if (strcmp(how, "execv") == 0) {
        execv(program, args);
    } else if (strcmp(how, "execvp") == 0) {
        execvp(program, args);
    } else if (strcmp(how, "execvpe") == 0) {
        execvpe(program, args, env);
    } else if (strcmp(how, "execl") == 0 || strcmp(how, "execlp") == 0 ||
               strcmp(how, "execle") == 0) {
        /* (execle's environment follows the arguments' null.) */
        const char *a[4] = {0, 0, 0, 0};
        int n;
        for (n = 0; n < 3 && args[n] != 0; ++n) a[n] = args[n];
        if (strcmp(how, "execl") == 0)
            execl(program, a[0], a[1], a[2], (char *)0);
        else if (strcmp(how, "execlp") == 0)
            execlp(program, a[0], a[1], a[2], (char *)0);
        else if (n == 1)
            execle(program, a[0], (char *)0, env);
        else if (n == 2)
            execle(program, a[0], a[1], (char *)0, env);
        else
            execle(program, a[0], a[1], a[2], (char *)0, env);
    } else if (strcmp(how, "fexecve") == 0) {
        const int fd = open(program, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return failed(errno);
        fexecve(fd, args, env);
    } else if (strcmp(how, "posix_spawn") == 0) {
        int error = posix_spawn(&pid, program, 0, 0, args, env);
        return spawned(error, pid);
    } else if (strcmp(how, "posix_spawnp") == 0) {
        int error = posix_spawnp(&pid, program, 0, 0, args, env);
        return spawned(error, pid);
    } else if (strcmp(how, "vfork") == 0) {
        pid = vfork();
        if (pid == 0) {
            execve(program, args, env);
            _exit(127);
        }
        return spawned(pid < 0 ? errno : 0, pid);
    } else if (strcmp(how, "seccomp") == 0) {
        /* Under a filter that kills the process for fgetxattr(2), which
         * neither it nor its child's loader makes. */
        struct sock_filter code[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fgetxattr, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        struct sock_fprog filter = {sizeof code / sizeof code[0], code};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
            return failed(errno);
        execve(program, args, env);
    } else if (strcmp(how, "seteuid") == 0) {
        /* Root that takes another effective user, and keeps its real one. */
        if (seteuid(65534) != 0) return failed(errno);
        execve(program, args, env);
    } else if (strcmp(how, "fork") == 0) {
        pid = fork();
        if (pid == 0) {
            execve(program, args, env);
            _exit(127);
        }
        return spawned(pid < 0 ? errno : 0, pid);
    } else if (strcmp(how, "threads") == 0) {
        /* 8 threads that spawn at once. */
        pthread_t threads[8];
        for (i = 0; i < 8; ++i)
            if (pthread_create(&threads[i], 0, spawner, (void *)(long)i) != 0) return failed(errno);
        for (i = 0; i < 8; ++i) {
            void *status;
            pthread_join(threads[i], &status);
            if (status != 0) return failed((int)(long)status);
        }
        return 0;
    } else if (strcmp(how, "vforks") == 0) {
        /* What the parent keeps of 32 children that exec: nothing. */
        const int before = mappings();
        for (i = 0; i < 32; ++i) {
            int status;
            pid = vfork();
            if (pid == 0) {
                execve(program, args, env);
                _exit(127);
            }
            if (pid < 0 || waitpid(pid, &status, 0) != pid || status != 0) return failed(errno);
        }
        printf("mappings kept: %d\n", mappings() - before);
        return 0;
    } else if (strcmp(how, "handler") == 0) {
        /* With a page below it that faults, so that a handler that
         * needs more than the stack has cannot go unseen. */
        char *stack =
            mmap(0, 4096 + 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        stack_t ss;
        struct sigaction sa;
        if (stack == MAP_FAILED || mprotect(stack, 4096, PROT_NONE) != 0) return failed(errno);
        memset(&ss, 0, sizeof ss);
        ss.ss_sp = stack + 4096, ss.ss_size = 8192;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = start;
        sa.sa_flags = SA_ONSTACK;
        if (sigaltstack(&ss, 0) != 0 || sigaction(SIGUSR1, &sa, 0) != 0) return failed(errno);
        raise(SIGUSR1);
    } else {
        fprintf(stderr, "children: unknown way %s\n", how);
        return 2;
    }
    return failed(errno);
}

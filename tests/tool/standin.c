/* SPDX-License-Identifier: MIT */
/* A stand-in for an old program that nobody will rebuild.  It declares the
 * two functions itself, as such programs do: no header of this library's,
 * nor the platform's <search.h>.  It is linked dynamically against this
 * library's plain shared build.  It builds a queue 1, 2, 3, then inserts 2
 * a second time, which corrupts the queue without a word (2 then follows
 * itself), then removes 3.
 *
 * Options, in any number, change what it does around that, for the tests
 * of insremque-check:
 *   --buffered     standard error fully buffered
 *   --signal       the double insert happens in a signal handler
 *   --errno        errno is 42 before the double insert; prints it after
 *   --clearenv     clears its environment before the double insert
 *   --chdir DIR    changes directory before the double insert
 *   --reuse FILE   opens FILE under every descriptor number from 3 to 1023
 *                  that the limit allows (closing what was there) before
 *                  the double insert
 *   --first-fd     prints the number that a new descriptor gets
 *   --fork         forks, once the queue is built, a child that makes two
 *                  sound calls and exits; prints both pids
 *   --child P      at the end, runs the program P and returns its status
 *                  (or, with --exit N, ignores it)
 *   --unflushed    prints "unflushed" at the end, left to exit to flush
 *   --exec P       at the end, replaces itself with the program P
 *   --exit N       ends with exit(N)
 *   --_exit        ends with _exit(0)
 *   --quick-exit   ends with quick_exit(0)
 *   --raise SIG    ends by raising signal number SIG
 *   --pause        ends by printing "ready" and waiting for a signal
 *   --no-insert    leaves out the double insert
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

void insque(void *element, void *pred);
void remque(void *element);

struct job {
    struct job *next;
    struct job *prev;
    int id;
};

static struct job a = {0, 0, 1}, b = {0, 0, 2}, c = {0, 0, 3};

static void show(const char *when) {
    const struct job *j;
    int n = 0;
    printf("%s:", when);
    for (j = &a; j != 0 && n < 8; j = j->next, ++n) printf(" %d", j->id);
    printf("%s\n", n == 8 ? " ..." : "");
}

/* Not inlined, and the insert is not its last act, so that the insert's
 * return address lies in this function, on the line after it. */
static volatile sig_atomic_t inserted;
__attribute__((noinline)) static void double_insert(int sig) {
    (void)sig;
    insque(&b, &a); /* b already follows a */
    inserted = 1;
}

int main(int argc, char **argv) {
    static char buffer[4096];
    int in_handler = 0, set_errno = 0, clear = 0, do_fork = 0, insert = 1, unflushed = 0, i;
    const char *dir = 0, *reuse = 0, *child = 0, *exec = 0, *end = 0, *end_arg = 0;
    for (i = 1; i < argc; ++i) {
        const char *o = argv[i], *next = i + 1 < argc ? argv[i + 1] : 0;
        if (strcmp(o, "--buffered") == 0)
            setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
        else if (strcmp(o, "--signal") == 0)
            in_handler = 1;
        else if (strcmp(o, "--errno") == 0)
            set_errno = 1;
        else if (strcmp(o, "--clearenv") == 0)
            clear = 1;
        else if (strcmp(o, "--fork") == 0)
            do_fork = 1;
        else if (strcmp(o, "--no-insert") == 0)
            insert = 0;
        else if (strcmp(o, "--unflushed") == 0)
            unflushed = 1;
        else if (strcmp(o, "--first-fd") == 0)
            printf("first descriptor: %d\n", open("/dev/null", O_RDONLY));
        else if (strcmp(o, "--chdir") == 0 && next)
            dir = argv[++i];
        else if (strcmp(o, "--reuse") == 0 && next)
            reuse = argv[++i];
        else if (strcmp(o, "--child") == 0 && next)
            child = argv[++i];
        else if (strcmp(o, "--exec") == 0 && next)
            exec = argv[++i];
        else if ((strcmp(o, "--exit") == 0 || strcmp(o, "--raise") == 0) && next)
            end = o, end_arg = argv[++i];
        else if (strcmp(o, "--_exit") == 0 || strcmp(o, "--quick-exit") == 0 ||
                 strcmp(o, "--pause") == 0)
            end = o;
        else {
            fprintf(stderr, "standin: unknown option %s\n", o);
            return 2;
        }
    }

    insque(&a, 0);
    insque(&b, &a);
    insque(&c, &b);
    show("built");
    fflush(stdout);
    if (do_fork) {
        const pid_t pid = fork();
        if (pid == 0) {
            struct job x = {0, 0, 9}, y = {0, 0, 10};
            insque(&x, 0);
            insque(&y, &x);
            exit(0);
        }
        if (pid < 0 || waitpid(pid, 0, 0) != pid) return 1;
        printf("parent: %ld\nchild: %ld\n", (long)getpid(), (long)pid);
    }
    if (dir && chdir(dir) != 0) return 1;
    if (clear) clearenv();
    if (reuse) {
        int fd;
        const int mine = open(reuse, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (mine < 0) return 1;
        for (fd = 3; fd < 1024; ++fd)
            if (fd != mine && dup2(mine, fd) != fd) {
                if (errno == EBADF) break; /* past the limit */
                return 1;
            }
    }
    if (set_errno) errno = 42;
    if (!insert) {
    } else if (in_handler) {
        signal(SIGUSR1, double_insert);
        raise(SIGUSR1);
    } else {
        double_insert(0);
    }
    if (set_errno) printf("errno: %d\n", errno);
    show("after");
    remque(&c);
    show("finished");
    fflush(stdout);
    if (child) {
        int status = 0;
        const pid_t pid = fork();
        if (pid == 0) {
            execl(child, child, (char *)0);
            _exit(127);
        }
        if (pid < 0 || waitpid(pid, &status, 0) != pid) return 1;
        if (!end) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (exec) {
        execl(exec, exec, "--no-insert", (char *)0);
        return 127;
    }
    if (unflushed) printf("unflushed\n");
    if (!end) return 0;
    if (strcmp(end, "--exit") == 0) exit(atoi(end_arg));
    if (strcmp(end, "--_exit") == 0) _exit(0);
    if (strcmp(end, "--quick-exit") == 0) quick_exit(0);
    if (strcmp(end, "--raise") == 0) {
        signal(atoi(end_arg), SIG_DFL);
        raise(atoi(end_arg));
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    pause();
    return 0;
}

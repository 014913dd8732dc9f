/* SPDX-License-Identifier: MIT */
/* A stand-in for an old program that nobody will rebuild.  It declares the
 * two functions itself, as such programs do: no header of this library's,
 * nor the platform's <search.h>.  It is linked dynamically against this
 * library's plain shared build.  It builds a queue 1, 2, 3, then inserts 2
 * a second time, which corrupts the queue without a word (2 then follows
 * itself), then removes 3.
 *
 *   standin              as above
 *   standin --buffered   the same with standard error fully buffered
 *   standin --signal     the double insert happens in a signal handler
 *   standin --child P    afterwards, runs the program P and returns its status
 */
#include <signal.h>
#include <stdio.h>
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

static void double_insert(int sig) {
    (void)sig;
    insque(&b, &a); /* b already follows a */
}

int main(int argc, char **argv) {
    static char buffer[4096];
    const int buffered = argc > 1 && strcmp(argv[1], "--buffered") == 0;
    const int in_handler = argc > 1 && strcmp(argv[1], "--signal") == 0;
    const char *child = argc > 2 && strcmp(argv[1], "--child") == 0 ? argv[2] : 0;
    if (buffered) setvbuf(stderr, buffer, _IOFBF, sizeof buffer);

    insque(&a, 0);
    insque(&b, &a);
    insque(&c, &b);
    show("built");
    fflush(stdout);
    if (in_handler) {
        signal(SIGUSR1, double_insert);
        raise(SIGUSR1);
    } else {
        double_insert(0);
    }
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
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return 0;
}

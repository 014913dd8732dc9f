/* SPDX-License-Identifier: MIT */
/* closing_parent PROGRAM [ARGUMENT...]: runs PROGRAM as a child with every
 * descriptor above 2 closed, as a parent that closes them all before exec
 * does (Python's subprocess among them), and exits with its status, or
 * 128 and the signal that ended it. */
#define _GNU_SOURCE
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    const pid_t child = fork();
    if (child == 0) {
        if (close_range(3, ~0U, 0) != 0)
            for (int fd = 3; fd < 4096; ++fd) close(fd);
        execvp(argv[1], argv + 1);
        perror(argv[1]);
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return 2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

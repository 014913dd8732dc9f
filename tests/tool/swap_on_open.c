/* SPDX-License-Identifier: MIT */
/* A hostile user, for decisions_test: every openat that this program makes
 * first calls the hook that the test sets, which can swap what the command
 * looked at a moment before for a link.  The command is built with
 * _FILE_OFFSET_BITS=64, so the C library's headers name its openat
 * openat64, or __openat64_2 in a fortified build. */
#undef _FORTIFY_SOURCE
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdarg.h>
#include <sys/syscall.h>
#include <unistd.h>

void (*insremque_test_before_openat)(const char *name);

static int open_after_hook(int dirfd, const char *name, int flags, mode_t mode) {
    if (insremque_test_before_openat != 0) insremque_test_before_openat(name);
    return (int)syscall(SYS_openat, dirfd, name, flags | O_LARGEFILE, mode);
}

int test_openat64(int dirfd, const char *name, int flags, ...) __asm__("openat64");
int test_openat64(int dirfd, const char *name, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0) { /* (the command makes no O_TMPFILE file) */
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    return open_after_hook(dirfd, name, flags, mode);
}

/* The fortified form, which takes no mode. */
int test_openat64_2(int dirfd, const char *name, int flags) __asm__("__openat64_2");
int test_openat64_2(int dirfd, const char *name, int flags) {
    return open_after_hook(dirfd, name, flags, 0);
}

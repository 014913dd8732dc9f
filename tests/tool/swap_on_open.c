/* SPDX-License-Identifier: MIT */
/* A hostile user, for decisions_test: every openat that this program makes
 * (under each name that the C library's headers may give it: large-file
 * and fortified) first calls the hook that the test sets, which can swap
 * what the command looked at a moment before for a link. */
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

static int needs_mode(int flags) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

#define INSREMQUE_TEST_OPENAT(function, symbol)                                                    \
    int function(int dirfd, const char *name, int flags, ...) __asm__(symbol);                     \
    int function(int dirfd, const char *name, int flags, ...) {                                    \
        mode_t mode = 0;                                                                           \
        if (needs_mode(flags)) {                                                                   \
            va_list ap;                                                                            \
            va_start(ap, flags);                                                                   \
            mode = va_arg(ap, mode_t);                                                             \
            va_end(ap);                                                                            \
        }                                                                                          \
        return open_after_hook(dirfd, name, flags, mode);                                          \
    }
INSREMQUE_TEST_OPENAT(test_openat, "openat")
INSREMQUE_TEST_OPENAT(test_openat64, "openat64")

/* The fortified forms, which take no mode. */
int test_openat_2(int dirfd, const char *name, int flags) __asm__("__openat_2");
int test_openat_2(int dirfd, const char *name, int flags) {
    return open_after_hook(dirfd, name, flags, 0);
}
int test_openat64_2(int dirfd, const char *name, int flags) __asm__("__openat64_2");
int test_openat64_2(int dirfd, const char *name, int flags) {
    return open_after_hook(dirfd, name, flags, 0);
}

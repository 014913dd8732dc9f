/* SPDX-License-Identifier: MIT */
/* A library whose constructor makes a double insert: it may run before the
 * checked library's own constructor has read the options.  It keeps errno
 * as the refusal left it. */
#include <insremque.h>

#include <errno.h>
#include <stddef.h>

struct rec {
    struct rec *next, *prev;
};

static struct rec a, b;
static int errno_after;

__attribute__((constructor)) static void early(void) {
    insque(&a, NULL);
    insque(&b, &a);
    errno = 42;
    insque(&b, &a);
    errno_after = errno;
}

int early_ready(void) { return a.next == &b; }
int early_errno(void) { return errno_after; }

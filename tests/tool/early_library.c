/* SPDX-License-Identifier: MIT */
/* A library whose constructor makes a double insert: it may run before the
 * checked library's own constructor has read the options. */
#include <insremque.h>

#include <stddef.h>

struct rec {
    struct rec *next, *prev;
};

static struct rec a, b;

__attribute__((constructor)) static void early(void) {
    insque(&a, NULL);
    insque(&b, &a);
    insque(&b, &a);
}

int early_ready(void) { return a.next == &b; }

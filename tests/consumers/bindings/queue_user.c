/* SPDX-License-Identifier: MIT */
/* Code that uses the queue operations, linked into a program, a shared
 * library in the middle, or a plugin, to see where its references bind. */
#include <insremque.h>

#include <stddef.h>

struct rec {
    struct rec *next;
    struct rec *prev;
};

/* A, B, C built, then B removed: 0 when every link is as it must be. */
int queue_user_run(void) {
    static struct rec a, b, c;
    insque(&a, NULL);
    insque(&c, &a);
    insque(&b, &a);
    remque(&b);
    return a.next == &c && c.prev == &a && a.prev == NULL && c.next == NULL && b.next == &c &&
                   b.prev == &a
               ? 0
               : 1;
}

/* SPDX-License-Identifier: MIT */
/* The C operations, each in a function of its own, for a look at the
 * machine code of a program compiled and linked with -flto against the
 * inlining archive: every link that an insertion after an element or a
 * removal writes is written with a plain store of its own, never two
 * merged into one wide (vector) store.  Run, it checks the queue it
 * builds, and exits 0. */
#include <insremque.h>
#include <stddef.h>

struct job {
    struct job *next, *prev;
    int id;
};

__attribute__((noinline)) void probe_insert(struct job *e, struct job *p) { insque(e, p); }
__attribute__((noinline)) void probe_alone(struct job *e) { insque(e, NULL); }
__attribute__((noinline)) void probe_unlink(struct job *e) { remque(e); }

int main(void) {
    struct job a, b, c;
    probe_alone(&a);
    probe_insert(&c, &a);
    probe_insert(&b, &a);
    probe_unlink(&b);
    return a.next == &c && c.prev == &a && c.next == NULL && a.prev == NULL ? 0 : 1;
}

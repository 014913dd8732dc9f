/* SPDX-License-Identifier: MIT */
/* A C89 program that uses the library as a C programmer would: its own
 * record type, a linear queue and a ring with a fixed head. */
#include <insremque.h>

#include "../own_symbols.h"

#include <stdio.h>

struct job {
    struct job *next;
    struct job *prev;
    int id;
};

static int check(int ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "consumer: %s\n", what);
    }
    return ok;
}

int main(void) {
    struct job jobs[3];
    struct job head; /* a ring's fixed head */
    int ok = 1;
    int i;

    ok &= check(insremque_test_own_symbols(insque, remque), "calls another insque/remque");

    /* Linear: 0, 1, 2 built by inserting after the last element. */
    insque(&jobs[0], NULL);
    for (i = 1; i < 3; ++i) {
        jobs[i].id = i;
        insque(&jobs[i], &jobs[i - 1]);
    }
    ok &= check(jobs[0].prev == NULL && jobs[0].next == &jobs[1] && jobs[1].next == &jobs[2] &&
                    jobs[2].next == NULL && jobs[2].prev == &jobs[1],
                "linear queue links");
    remque(&jobs[1]);
    ok &= check(jobs[0].next == &jobs[2] && jobs[2].prev == &jobs[0], "linear removal");
    ok &= check(jobs[1].next == &jobs[2] && jobs[1].prev == &jobs[0], "removed links kept");

    /* Ring with a fixed head: head, 1. */
    head.next = head.prev = &head;
    insque(&jobs[1], &head);
    ok &= check(head.next == &jobs[1] && head.prev == &jobs[1] && jobs[1].next == &head &&
                    jobs[1].prev == &head,
                "ring insertion");
    remque(&jobs[1]);
    ok &= check(head.next == &head && head.prev == &head, "ring removal");

    puts(ok ? "consumer: ok" : "consumer: FAILED");
    return ok ? 0 : 1;
}

/* SPDX-License-Identifier: MIT */
/* Calls insque and remque on their common path, with both neighbours
 * present, a known number of times, for callgrind to count. */
#include <insremque.h>

#include <stdlib.h>

struct node {
    struct node *next;
    struct node *prev;
};

int main(int argc, char **argv) {
    struct node a, b, x;
    long calls = argc > 1 ? strtol(argv[1], NULL, 10) : 1000, i;
    a.prev = NULL;
    a.next = &b;
    b.prev = &a;
    b.next = NULL;
    for (i = 0; i < calls; ++i) {
        insque(&x, &a); /* a, x, b */
        remque(&x);     /* a, b */
    }
    return a.next == &b && b.prev == &a ? 0 : 1;
}

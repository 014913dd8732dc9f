/* SPDX-License-Identifier: MIT */
/* Calls insque and remque a known number of times, for callgrind to count,
 * on one of their common paths:
 *   icount_probe N ring   both neighbours present: x in and out between a
 *                         and b
 *   icount_probe N fifo   a work queue: the head is taken out (no
 *                         predecessor) and put back at the tail (no
 *                         successor) */
#include <insremque.h>

#include <stdlib.h>
#include <string.h>

struct node {
    struct node *next;
    struct node *prev;
};

int main(int argc, char **argv) {
    struct node a, b, c, x, *head = &a, *tail = &c, *e;
    long calls = argc > 1 ? strtol(argv[1], NULL, 10) : 1000, i;
    const int fifo = argc > 2 && strcmp(argv[2], "fifo") == 0;
    a.prev = NULL;
    a.next = &b;
    b.prev = &a;
    b.next = fifo ? &c : NULL;
    c.prev = &b;
    c.next = NULL;
    for (i = 0; i < calls; ++i) {
        if (fifo) {
            e = head;
            head = e->next;
            remque(e);       /* the head out */
            insque(e, tail); /* and in again at the tail */
            tail = e;
        } else {
            insque(&x, &a); /* a, x, b */
            remque(&x);     /* a, b */
        }
    }
    if (fifo) return head->prev == NULL && tail->next == NULL ? 0 : 1;
    return a.next == &b && b.prev == &a ? 0 : 1;
}

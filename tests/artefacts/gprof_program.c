/* SPDX-License-Identifier: MIT */
/* Built with -pg and the profiled archive: makes a known number of calls so
 * that gprof's report can be compared with it. */
#include <insremque.h>

#include <stdio.h>
#include <stdlib.h>

struct node {
    struct node *next;
    struct node *prev;
};

int main(int argc, char **argv) {
    struct node head, *nodes;
    long inserts, removes, i;
    if (argc != 3) {
        fprintf(stderr, "usage: %s INSERTS REMOVES (REMOVES <= INSERTS)\n", argv[0]);
        return 2;
    }
    inserts = strtol(argv[1], NULL, 10);
    removes = strtol(argv[2], NULL, 10);
    if (inserts < 1 || removes < 0 || removes > inserts) {
        return 2;
    }
    nodes = malloc((size_t)inserts * sizeof *nodes);
    if (nodes == NULL) {
        return 2;
    }
    head.next = head.prev = &head;
    for (i = 0; i < inserts; ++i) {
        insque(&nodes[i], &head);
    }
    for (i = 0; i < removes; ++i) {
        remque(&nodes[i]);
    }
    i = head.next == (removes == inserts ? &head : &nodes[inserts - 1]);
    free(nodes);
    return i ? 0 : 1;
}

/* SPDX-License-Identifier: MIT */
/* A program to link with -flto against the inlining archive: its calls of
 * insque and remque are small and hot, so the optimiser inlines every one,
 * and the program calls neither.  Exits 0 when the queue is right. */
#include <insremque.h>
#include <stddef.h>
#include <stdio.h>

struct job {
    struct job *next, *prev;
};

static struct job pool[8];

int main(void) {
    struct job *j;
    int i, n = 0;
    insque(&pool[0], NULL);
    for (i = 1; i < 8; ++i) insque(&pool[i], &pool[i - 1]);
    for (i = 1; i < 8; i += 2) remque(&pool[i]);
    for (j = &pool[0]; j != NULL; j = j->next) ++n;
    printf("%d\n", n);
    return n == 4 ? 0 : 1;
}

/* SPDX-License-Identifier: MIT */
/* A library whose references to insque and remque are bound when it is
 * loaded (it is linked with -z now, or run under LD_BIND_NOW=1), and the
 * program that links it (BIND_NOW_MAIN), which makes calls of its own too.
 * "none" as the argument: the program calls nothing, and only binds. */
#include <insremque.h>

#include <stdio.h>
#include <string.h>

struct rec {
    struct rec *next, *prev;
    int value;
};

#ifdef BIND_NOW_MAIN
void library_queue(void);
int main(int argc, char **argv) {
    struct rec a = {NULL, NULL, 1}, b = {NULL, NULL, 2};
    if (argc > 1 && strcmp(argv[1], "none") == 0) return 0;
    library_queue();
    insque(&a, NULL);
    insque(&b, &a);
    remque(&a);
    printf("program: %d, %s\n", b.value, b.prev == NULL ? "alone" : "still linked");
    return 0;
}
#else
/* 1 2 3, then 2 out: 1 3. */
void library_queue(void) {
    struct rec r[3] = {{NULL, NULL, 1}, {NULL, NULL, 2}, {NULL, NULL, 3}};
    struct rec *e;
    insque(&r[0], NULL);
    insque(&r[1], &r[0]);
    insque(&r[2], &r[1]);
    remque(&r[1]);
    printf("library:");
    for (e = &r[0]; e != NULL; e = e->next) printf(" %d", e->value);
    printf("\n");
}
#endif

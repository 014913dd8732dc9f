/* SPDX-License-Identifier: MIT */
/* A library, linked to start at a high address, whose function makes a
 * double insert; and the program that calls it (HIGH_MAIN). */
#include <insremque.h>

#include <stddef.h>

struct rec {
    struct rec *next, *prev;
};

#ifdef HIGH_MAIN
void high_double_insert(void);
int main(void) {
    high_double_insert();
    return 0;
}
#else
int high_inserted;

/* The refused call is not the last, so that it is no tail call, whose
 * call site would be the caller's. */
void high_double_insert(void) {
    static struct rec a, b;
    insque(&a, NULL);
    insque(&b, &a);
    insque(&b, &a);
    high_inserted = 1;
}
#endif

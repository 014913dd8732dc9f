/* SPDX-License-Identifier: MIT */
/* A stand-in that defines insque and remque only to be linked against:
 * as the shared library of an earlier release (no version node), or as
 * another library that defines the pair under a version of its own.  A
 * test runs nothing that binds to it; a call would abort. */
#include <stdlib.h>

void insque(void *element, void *pred) {
    (void)element, (void)pred;
    abort();
}

void remque(void *element) {
    (void)element;
    abort();
}

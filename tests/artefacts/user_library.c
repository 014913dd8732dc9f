/* SPDX-License-Identifier: MIT */
/* A shared library of a user's that links one of the static archives: it
 * must keep insque and remque to itself, through INSREMQUE_STATIC. */
#include <insremque.h>

void user_push(void *element, void *pred) {
    insque(element, pred);
    remque(element);
    insque(element, pred);
}

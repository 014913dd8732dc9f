/* SPDX-License-Identifier: MIT */
/* A user's code that calls the operations: built as a shared library that
 * links a static archive, and as a program against the shared library. */
#include <insremque.h>

void user_push(void *e, void *p) {
    insque(e, p);
    remque(e);
    insque(e, p);
}

int main(void) {
    struct queue_element a, b;
    insque(&a, 0);
    user_push(&b, &a);
    return 0;
}

/* SPDX-License-Identifier: MIT */
/* queue-user: links three elements into a ring and unlinks the middle one. */
#include <insremque.h>

#include <stdio.h>

struct element {
    struct element *next;
    struct element *prev;
    int value;
};

int main(void) {
    struct element head = {&head, &head, 0}, a = {0, 0, 1}, b = {0, 0, 2}, c = {0, 0, 3};
    struct element *e;
    insque(&a, &head);
    insque(&b, &a);
    insque(&c, &b);
    remque(&b);
    for (e = head.next; e != &head; e = e->next) printf("%d ", e->value);
    printf("\n");
    return 0;
}

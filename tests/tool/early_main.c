/* SPDX-License-Identifier: MIT */
/* A program linked with early_library.c's library. */
#include <stdio.h>

int early_ready(void);
int early_errno(void);

int main(void) {
    printf("main: %d\n", early_ready());
    printf("errno in the constructor: %d\n", early_errno());
    return 0;
}

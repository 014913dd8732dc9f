/* SPDX-License-Identifier: MIT */
/* The hand-written pair's refusal hook, for the benchmark, whose calls are
 * all sound: one that comes is a fault of the benchmark itself. */
#include "floor_pair.h"

#include <stdlib.h>

void insremque_floor_refused(unsigned code, void *element, void *pred) {
    (void)code, (void)element, (void)pred;
    abort();
}

/* SPDX-License-Identifier: MIT */
/* A user's preload library that has nothing to do with queues. */
int unrelated_preload(void) { return 1; }

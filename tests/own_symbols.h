/* SPDX-License-Identifier: MIT */
/* Proof that a test calls this library's insque and remque, and not the
 * same-named functions of the platform's C library. */
#ifndef INSREMQUE_TEST_OWN_SYMBOLS_H
#define INSREMQUE_TEST_OWN_SYMBOLS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Nonzero when both functions are defined in this program's own image
 * (where a static archive of the library puts them) or in the library's
 * shared object, libinsremque.so.  Prints where each one lives otherwise. */
int insremque_test_own_symbols(void (*ins)(void *, void *), void (*rem)(void *));

#ifdef __cplusplus
}
#endif

#endif

/* SPDX-License-Identifier: MIT */
#define _GNU_SOURCE
#include "own_symbols.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

/* Never called: its address marks the image that this file is linked into, for owned() to compare
   with. */
static void anchor(void) {}

static const void *code_address(void (*fn)(void)) {
    const void *p;
    /* Copies the pointer's bytes, since ISO C defines no conversion from a function pointer to the
       object pointer that dladdr() takes. */
    memcpy(&p, &fn, sizeof p);
    return p;
}

static int owned(const char *name, void (*fn)(void)) {
    Dl_info self, info;
    const char *base;
    if (!dladdr(code_address(anchor), &self) || !dladdr(code_address(fn), &info)) {
        fprintf(stderr, "%s: dladdr cannot place the function\n", name);
        return 0;
    }
    if (info.dli_fbase == self.dli_fbase) {
        return 1; /* linked in from the static archive */
    }
    base = strrchr(info.dli_fname, '/');
    base = base ? base + 1 : info.dli_fname;
    /* Only the first 15 characters count, so a versioned name such as libinsremque.so.1 matches
       too. */
    if (strncmp(base, "libinsremque.so", 15) == 0) {
        return 1;
    }
    fprintf(stderr, "%s is defined in %s, not by this library\n", name, info.dli_fname);
    return 0;
}

/* Joined with & rather than &&, so that a failure for insque does not keep remque's from being
   printed. */
int insremque_test_own_symbols(void (*ins)(void *, void *), void (*rem)(void *)) {
    /* Only the addresses matter: neither pointer is called through here. */
    return owned("insque", (void (*)(void))ins) & owned("remque", (void (*)(void))rem);
}

// SPDX-License-Identifier: MIT
// A C++ program that includes the header, optionally after declaring the
// two names itself the way a platform header does (non-throwing, C
// linkage: noexcept, or throw() before C++11): both declarations must be
// accepted together.
#ifdef INSREMQUE_TEST_PRIOR_DECLARATIONS
#if __cplusplus >= 201103L
#define PRIOR_NOTHROW noexcept
#else
#define PRIOR_NOTHROW throw()
#endif
extern "C" {
void insque(void *, void *) PRIOR_NOTHROW;
void remque(void *) PRIOR_NOTHROW;
}
#endif

#include <insremque.h>

#include "../own_symbols.h"

#include <cstdio>

namespace {

struct Node {
    Node *next;
    Node *prev;
    const char *name;
};

#if __cplusplus >= 201103L
static_assert(noexcept(insque(nullptr, nullptr)), "insque is declared non-throwing");
static_assert(noexcept(remque(nullptr)), "remque is declared non-throwing");
#endif

} // namespace

int main() {
    Node a = {0, 0, "a"};
    Node b = {0, 0, "b"};
    Node c = {0, 0, "c"};
    a.next = a.prev = &a;
    insque(&b, &a);
    insque(&c, &b);
    remque(&a);
    const bool ok = insremque_test_own_symbols(insque, remque) && b.next == &c && c.next == &b &&
                    b.prev == &c && c.prev == &b && a.next == &b && a.prev == &c;
    std::puts(ok ? "consumer: ok" : "consumer: FAILED");
    return ok ? 0 : 1;
}

// SPDX-License-Identifier: MIT
// The typed interface's link writes, each in a function of its own, for a
// look at the machine code that a caller's own flags give: every link is
// written with a plain store of its own, never two merged into one wide
// (vector) store.
#include <insremque.hpp>

struct job {
    job *next;
    job *prev;
    int id;
};

struct slot {
    queue_element links;
    int id;
};

struct node_base {
    node_base *next;
    node_base *prev;
};
struct node : node_base {
    int id;
};

#define PROBES(T)                                                                                  \
    __attribute__((noinline)) void insert_##T(T *e, T *p) { insremque::insert_after(e, p); }       \
    __attribute__((noinline)) void alone_##T(T *e) { insremque::insert_after(e, nullptr); }        \
    __attribute__((noinline)) void unlink_##T(T *e) { insremque::unlink(e); }                      \
    __attribute__((noinline)) void checked_insert_##T(T *e, T *p) {                                \
        insremque::checked::insert_after(e, p);                                                    \
    }                                                                                              \
    __attribute__((noinline)) void checked_unlink_##T(T *e) { insremque::checked::unlink(e); }
template <>
struct insremque::element_traits<slot> : INSREMQUE_EMBEDDED_LINKS(slot, links) {};

PROBES(job)
PROBES(slot)
PROBES(node)

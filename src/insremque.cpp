// SPDX-License-Identifier: MIT
// insque() and remque() with C linkage, for callers' own record types.
//
// Built three ways from this one unit: plain, profiled (the compiler's -pg
// entry hook, nothing in this code), and checked (INSREMQUE_CHECKED=1),
// which refuses calls that would corrupt a queue before writing anything.
#include <insremque.h>
#include <insremque/steps.hpp>

#include <cstddef>

#ifndef INSREMQUE_CHECKED
#define INSREMQUE_CHECKED 0
#endif
#if INSREMQUE_CHECKED
#include <cstdio>
#include <cstdlib>
#endif

namespace {

// Callers link records of their own types, so the link words are reached
// as raw bytes: a typed access through queue_element would break the
// aliasing rules for those records, and a caller built with link-time
// optimisation could then be miscompiled.  Each copy is one move.  The
// compiler's builtin is named directly so that a fortified build (whose
// memcpy checks object sizes) compiles the same moves, and so that no build,
// unoptimised ones included, calls the C library for them.
struct raw_links {
    static constexpr std::size_t fwd = offsetof(queue_element, forward);
    static constexpr std::size_t bwd = offsetof(queue_element, backward);

    static INSREMQUE_INLINE void *load(const void *element, std::size_t offset) noexcept {
        void *value;
        __builtin_memcpy(&value, static_cast<const unsigned char *>(element) + offset, sizeof value);
        return value;
    }
    static INSREMQUE_INLINE void store(void *element, std::size_t offset, void *value) noexcept {
        __builtin_memcpy(static_cast<unsigned char *>(element) + offset, &value, sizeof value);
    }
    static INSREMQUE_INLINE void *forward(void *e) noexcept { return load(e, fwd); }
    static INSREMQUE_INLINE void *backward(void *e) noexcept { return load(e, bwd); }
    static INSREMQUE_INLINE void set_forward(void *e, void *v) noexcept { store(e, fwd, v); }
    static INSREMQUE_INLINE void set_backward(void *e, void *v) noexcept { store(e, bwd, v); }
    // Both links at once (a null pointer is all zero bits on every target
    // of this library).  Being a different operation from the two link
    // writes at the end of insque, it is not merged with them into one
    // shared tail, which would cost the common path a register and moves.
    // Unoptimised builds would call memset for it, so they write the two
    // links one by one.
    static INSREMQUE_INLINE void clear(void *e) noexcept {
#ifdef __OPTIMIZE__
        __builtin_memset(e, 0, sizeof(queue_element));
#else
        store(e, fwd, nullptr);
        store(e, bwd, nullptr);
#endif
    }
};

static_assert(offsetof(queue_element, backward) == sizeof(void *),
              "the backward link follows the forward link directly");

#if INSREMQUE_CHECKED
using insremque::detail::refusal;

// Describes a refused call and hands it to insremque_refused().  Out of
// line and cold, so the checked fast path stays a few compares.  It reads
// links again only to name them in the message; it writes nothing.
__attribute__((cold, noinline)) void refuse(const char *op, refusal why, void *element,
                                            void *pred) noexcept {
    // Every format takes the operation and then up to three pointers.
    const char *format = "%s: null element";
    void *a = element, *b = pred, *c = nullptr;
    switch (why) {
    case refusal::insert_self:
        format = "%s: double insert: element %p is the predecessor itself";
        break;
    case refusal::insert_successor:
        format = "%s: double insert: element %p already follows predecessor %p";
        break;
    case refusal::insert_predecessor:
        format = "%s: double insert: element %p already precedes predecessor %p";
        break;
    case refusal::insert_corrupt:
        format = "%s: corrupted queue: successor %p of predecessor %p links back to %p, "
                 "not to the predecessor";
        a = raw_links::forward(pred);
        c = raw_links::backward(a);
        break;
    case refusal::unlink_successor:
        format = "%s: corrupted queue: successor %p of element %p links back to %p, "
                 "not to the element";
        a = raw_links::forward(element);
        b = element;
        c = raw_links::backward(a);
        break;
    case refusal::unlink_predecessor:
        format = "%s: corrupted queue: predecessor %p of element %p links forward to %p, "
                 "not to the element";
        a = raw_links::backward(element);
        b = element;
        c = raw_links::forward(a);
        break;
    default: // refusal::null_element
        break;
    }
    char message[256];
    std::snprintf(message, sizeof message, format, op, a, b, c);
    const insremque_refusal r = {op, message, element, pred};
    insremque_refused(&r);
}
#endif

} // namespace

// The entry points hold no buffer that a stack protector could guard, yet
// -fstack-protector-all would give each a canary and its check on every call.
#if defined(__has_attribute)
#if __has_attribute(__no_stack_protector__)
#define INSREMQUE_ENTRY __attribute__((__no_stack_protector__))
#endif
#endif
#ifndef INSREMQUE_ENTRY
#define INSREMQUE_ENTRY
#endif

#if INSREMQUE_CHECKED
// The default report: weak, so that a program's own definition replaces it
// at link time and the library keeps no state for the choice.
extern "C" __attribute__((weak)) void insremque_refused(const insremque_refusal *r) {
    std::fputs(r->message, stderr);
    std::fputc('\n', stderr);
    std::abort();
}
#endif

extern "C" INSREMQUE_ENTRY void insque(void *element, void *pred) noexcept {
#if INSREMQUE_CHECKED
    const refusal why = insremque::detail::check_insert<raw_links, void *>(element, pred);
    if (why != refusal::none) {
        refuse("insque", why, element, pred);
        return;
    }
#endif
    insremque::detail::insert_after<raw_links, void *>(element, pred);
}

extern "C" INSREMQUE_ENTRY void remque(void *element) noexcept {
#if INSREMQUE_CHECKED
    const refusal why = insremque::detail::check_unlink<raw_links, void *>(element);
    if (why != refusal::none) {
        refuse("remque", why, element, nullptr);
        return;
    }
#endif
    insremque::detail::unlink<raw_links, void *>(element);
}

// SPDX-License-Identifier: MIT
// The refusal path of the checked entry points: what they jump to when a
// check refuses a call, which names the call and hands it to
// insremque_refused().  Included by the entry points' unit alone, so that
// all of it has internal linkage there.
#ifndef INSREMQUE_SRC_CHECKED_REFUSE_HPP
#define INSREMQUE_SRC_CHECKED_REFUSE_HPP

#include "../links.hpp"
#include "line.hpp"

namespace insremque::internal {
namespace {

using detail::refusal;

// Each reason's message after the operation's name, with the likely cause
// where there is one.  In the text, %e is
// the element, %p the predecessor, %n the neighbour whose link is wrong
// (the `neighbour` link of `of`: of the element 'e' or the predecessor
// 'p'), and %l that neighbour's link back, which the message names.
struct wording {
    refusal why;
    char text[136]; // in place, so that the table needs no relocation
    char of;        // 'e', 'p', or 0 for no neighbour
    bool successor; // the neighbour is `of`'s successor, else its predecessor
};
constexpr wording wordings[] = {
    {refusal::null_element, ": null element", 0, false},
    {refusal::insert_self, ": double insert: element %e is the predecessor itself", 0, false},
    {refusal::insert_successor, ": double insert: element %e already follows predecessor %p", 0,
     false},
    {refusal::insert_predecessor, ": double insert: element %e already precedes predecessor %p", 0,
     false},
    {refusal::insert_corrupt,
     ": corrupted queue: successor %n of predecessor %p links back to %l, not to the predecessor "
     "(was the predecessor removed?)",
     'p', true},
    {refusal::unlink_successor,
     ": corrupted queue: successor %n of element %e links back to %l, not to the element "
     "(removed twice, or relinked by another queue?)",
     'e', true},
    {refusal::unlink_predecessor,
     ": corrupted queue: predecessor %n of element %e links forward to %l, not to the element "
     "(removed twice, or relinked by another queue?)",
     'e', false},
};

// Describes a refused call, made at `caller`, and hands it to
// insremque_refused().  It reads links again only to name them in the
// message; it writes nothing.
__attribute__((cold, noinline)) void refuse(insremque_operation operation, refusal why,
                                            void *element, void *pred, void *caller) noexcept {
    const char *const name = operation == INSREMQUE_REMQUE ? "remque" : "insque";
    const wording *w = &wordings[0];
    for (const wording &candidate : wordings)
        if (candidate.why == why) w = &candidate;
    // The neighbour and its link, read again only to be named.
    void *neighbour = nullptr, *back = nullptr;
    if (w->of != 0) {
        void *of = w->of == 'e' ? element : pred;
        neighbour = w->successor ? raw_links::forward(of) : raw_links::backward(of);
        back = w->successor ? raw_links::backward(neighbour) : raw_links::forward(neighbour);
    }
    line m;
    m.add(name);
    for (const char *t = w->text; *t != '\0'; ++t) {
        if (*t != '%') {
            const char c[2] = {*t, '\0'};
            m.add(static_cast<const char *>(c));
            continue;
        }
        switch (*++t) {
        case 'e':
            m.add(static_cast<const void *>(element));
            break;
        case 'p':
            m.add(static_cast<const void *>(pred));
            break;
        case 'n':
            m.add(static_cast<const void *>(neighbour));
            break;
        default:
            m.add(static_cast<const void *>(back));
            break; // 'l'
        }
    }
    const insremque_refusal r = {
        name, m.text, element, pred, caller, operation, static_cast<insremque_reason>(why)};
    insremque_refused(&r);
}

// What the entry points jump to when they refuse a call, so that their
// common path stays a few compares and pays nothing to name the call site:
// the tail jump leaves the refused call's return address as these
// functions' own (and where link-time optimisation inlines insque into its
// caller, the call here is the caller's own).  Where the compiler would not
// make the jump (unoptimised builds, the sanitizers' exit hooks), the entry
// points call refuse() with their return address instead.  (gcc says that
// a sanitizer is on in a macro, clang in __has_feature.)
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define INSREMQUE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define INSREMQUE_SANITIZED 1
#endif
#endif
#if defined(__OPTIMIZE__) && !defined(INSREMQUE_SANITIZED)
#define INSREMQUE_TAIL_JUMP 1
#else
#define INSREMQUE_TAIL_JUMP 0
#endif
#if INSREMQUE_TAIL_JUMP
// Where the reason goes among the entry point's own arguments.  On x86_64
// last, so that those stay in the registers they came in (else clang moves
// them on every path).  On 32-bit x86 first, and alone in a register, the
// rest where the entry point's own arguments are: a tail jump needs what
// the callee takes on the stack to be in the caller's argument area, and
// clang makes one from position-independent code only to a function that
// takes at most one register.  (`used`: else clang gives a function that
// only calls reach a convention of its own, which takes two.)
#if defined(__i386__)
#define INSREMQUE_REFUSED_ATTRIBUTES __attribute__((cold, noinline, regparm(1), used))
#define INSREMQUE_REFUSED_ARGUMENTS(why, ...) why, __VA_ARGS__
#else
#define INSREMQUE_REFUSED_ATTRIBUTES __attribute__((cold, noinline))
#define INSREMQUE_REFUSED_ARGUMENTS(why, ...) __VA_ARGS__, why
#endif
INSREMQUE_REFUSED_ATTRIBUTES void
refused_insque(INSREMQUE_REFUSED_ARGUMENTS(refusal why, void *element, void *pred)) noexcept {
    refuse(INSREMQUE_INSQUE, why, element, pred, __builtin_return_address(0));
}
INSREMQUE_REFUSED_ATTRIBUTES void
refused_remque(INSREMQUE_REFUSED_ARGUMENTS(refusal why, void *element)) noexcept {
    refuse(INSREMQUE_REMQUE, why, element, nullptr, __builtin_return_address(0));
}
#endif

} // namespace
} // namespace insremque::internal

#endif

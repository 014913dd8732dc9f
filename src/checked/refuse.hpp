// SPDX-License-Identifier: MIT
// The refusal path of the checked entry points: what they jump to when a
// check refuses a call, which names the call and hands it to
// insremque_refused().  Included by the entry points' unit alone, so that
// refuse() has internal linkage there: the entry points reach it by a tail
// jump, and clang on 32-bit x86 passes it all four arguments in registers,
// which it does not for a function of another unit.
#ifndef INSREMQUE_SRC_CHECKED_REFUSE_HPP
#define INSREMQUE_SRC_CHECKED_REFUSE_HPP

#include "../links.hpp"
#include "line.hpp"

namespace insremque::internal {
namespace {

// The operation and the reason for refuse(), in one number: forming the
// operation's name's address would cost 32-bit x86 the set-up of its GOT
// pointer on the common path, and a fifth argument would not fit remque's
// own argument area there, which rules out the tail jump.
constexpr unsigned refusal_code(unsigned operation, detail::refusal why) noexcept {
    return operation << 8 | static_cast<unsigned>(why);
}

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

// Describes a refused call and hands it to insremque_refused().  Out of
// line and cold, and reached by a tail jump, so that the checked fast path
// stays a few compares and pays nothing to name the call site: the jump
// leaves the refused call's return address as this function's own (and
// where link-time optimisation inlines insque into its caller, the call
// here is the caller's own).  Builds where the compiler would not make the
// jump pass the address as `caller`.  It reads links again only to name
// them in the message; it writes nothing.  On 32-bit x86 its arguments come
// in registers, since the stack would hold more of them than insque's own,
// which rules out a tail jump.
#if defined(__i386__)
#define INSREMQUE_REFUSE_ATTRIBUTES __attribute__((cold, noinline, regparm(3)))
#else
#define INSREMQUE_REFUSE_ATTRIBUTES __attribute__((cold, noinline))
#endif
INSREMQUE_REFUSE_ATTRIBUTES
void refuse(unsigned code, void *element, void *pred, void *caller) noexcept {
    if (caller == nullptr) caller = __builtin_return_address(0); // GCOVR_EXCL_BR_LINE
    const auto operation = static_cast<insremque_operation>(code >> 8);
    const char *const name = operation == INSREMQUE_REMQUE ? "remque" : "insque";
    const auto why = static_cast<refusal>(code & 0xff);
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

} // namespace
} // namespace insremque::internal

#endif

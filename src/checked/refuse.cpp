// SPDX-License-Identifier: MIT
// The message of a refused call, and its hand-over to insremque_refused().
#include "refuse.hpp"

#include "../links.hpp"
#include "line.hpp"

#ifndef INSREMQUE_PRELOAD
#define INSREMQUE_PRELOAD 0
#endif

namespace insremque::internal {

namespace {

using detail::refusal;

// Each reason's message after the operation's name.  In the text, %e is
// the element, %p the predecessor, %n the neighbour whose link is wrong
// (the `neighbour` link of `of`: of the element 'e' or the predecessor
// 'p'), and %l that neighbour's link back, which the message names.
struct wording {
    refusal why;
    char text[96];  // in place, so that the table needs no relocation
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
     ": corrupted queue: successor %n of predecessor %p links back to %l, not to the predecessor",
     'p', true},
    {refusal::unlink_successor,
     ": corrupted queue: successor %n of element %e links back to %l, not to the element", 'e',
     true},
    {refusal::unlink_predecessor,
     ": corrupted queue: predecessor %n of element %e links forward to %l, not to the element", 'e',
     false},
};

} // namespace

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

} // namespace insremque::internal

#if !INSREMQUE_PRELOAD
// For checks made inline in the caller (the typed interface's checked
// operations): the same report, from the refused call's own site, which is
// this function's return address.
extern "C" __attribute__((cold, noinline)) void
insremque_report_refusal(insremque_operation operation, insremque_reason reason, void *element,
                         void *pred) noexcept {
    insremque::internal::refuse(
        insremque::internal::refusal_code(static_cast<unsigned>(operation),
                                          static_cast<insremque::detail::refusal>(reason)),
        element, pred, __builtin_return_address(0));
}
#endif

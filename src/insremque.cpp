// SPDX-License-Identifier: MIT
// insque() and remque() with C linkage, for callers' own record types: the
// steps of <insremque/steps.hpp> on raw link words, and nothing else.
//
// Built three ways from this one unit: plain, profiled (the compiler's -pg
// entry hook, nothing in this code), and checked (INSREMQUE_CHECKED=1),
// which refuses calls that would corrupt a queue before writing anything
// and hands them to the refusal path in checked/, built into the checked
// variants only.  The checked library to preload (INSREMQUE_PRELOAD=1) is
// built once more as the one that counts its calls (INSREMQUE_COUNTING=1),
// for the summary that insremque-check --keep-going asks for.
#include "attributes.hpp"
#include "links.hpp"

#ifndef INSREMQUE_CHECKED
#define INSREMQUE_CHECKED 0
#endif
#ifndef INSREMQUE_PRELOAD
#define INSREMQUE_PRELOAD 0
#endif
#ifndef INSREMQUE_COUNTING
#define INSREMQUE_COUNTING 0
#endif
#if INSREMQUE_CHECKED
#include "checked/refuse.hpp"
#endif
#if INSREMQUE_COUNTING
#include "checked/summary.hpp"
#endif

using insremque::internal::raw_links;

#if INSREMQUE_CHECKED
using insremque::detail::refusal;
using insremque::internal::refuse;
#if INSREMQUE_TAIL_JUMP
using insremque::internal::refused_insque;
using insremque::internal::refused_remque;
#endif
#endif

#if INSREMQUE_CHECKED && !INSREMQUE_PRELOAD
// For checks made inline in the caller (the typed interface's checked
// operations): the same report, from the refused call's own site, which is
// this function's return address.
extern "C" __attribute__((cold, noinline)) void
insremque_report_refusal(insremque_operation operation, insremque_reason reason, void *element,
                         void *pred) noexcept {
    refuse(operation, static_cast<refusal>(reason), element, pred, __builtin_return_address(0));
}
#endif

// The entry points hold no buffer that a stack protector could guard.
#define INSREMQUE_ENTRY INSREMQUE_NO_STACK_PROTECTOR

namespace {

// Each operation's one body, inlined into its entry points so that the
// refused call's return address is theirs.  `counted`: whether the call
// counts itself for the summary (the counting library's, on x86_64).
template <bool counted = false>
INSREMQUE_ENTRY __attribute__((always_inline)) inline void insque_call(void *element,
                                                                       void *pred) noexcept {
#if INSREMQUE_CHECKED
#if INSREMQUE_COUNTING
    if (counted) insremque::internal::count_checked_call();
#endif
    const refusal why = insremque::detail::check_insert<raw_links, void *>(element, pred);
    if (why != refusal::none) {
#if INSREMQUE_TAIL_JUMP
        return refused_insque(INSREMQUE_REFUSED_ARGUMENTS(why, element, pred));
#else
        return refuse(INSREMQUE_INSQUE, why, element, pred, __builtin_return_address(0));
#endif
    }
#endif
    insremque::detail::insert_after<raw_links, void *>(element, pred);
}

template <bool counted = false>
INSREMQUE_ENTRY __attribute__((always_inline)) inline void remque_call(void *element) noexcept {
#if INSREMQUE_CHECKED
#if INSREMQUE_COUNTING
    if (counted) insremque::internal::count_checked_call();
#endif
    const refusal why = insremque::detail::check_unlink<raw_links, void *>(element);
    if (why != refusal::none) {
#if INSREMQUE_TAIL_JUMP
        return refused_remque(INSREMQUE_REFUSED_ARGUMENTS(why, element));
#else
        return refuse(INSREMQUE_REMQUE, why, element, nullptr, __builtin_return_address(0));
#endif
    }
    insremque::detail::unlink_checked<raw_links, void *>(element);
#else
    insremque::detail::unlink<raw_links, void *>(element);
#endif
}

} // namespace

#if INSREMQUE_COUNTING && defined(__i386__)
// The counting library's entry points on 32-bit x86 count in assembly
// (checked/counting_entries.cpp), then jump to these, which do not.
#define INSREMQUE_HIDDEN __attribute__((visibility("hidden")))
extern "C" {
INSREMQUE_HIDDEN INSREMQUE_ENTRY void insque_uncounted(void *element, void *pred) noexcept {
    insque_call(element, pred);
}
INSREMQUE_HIDDEN INSREMQUE_ENTRY void remque_uncounted(void *element) noexcept {
    remque_call(element);
}
}
#else
extern "C" INSREMQUE_ENTRY void insque(void *element, void *pred) noexcept {
    insque_call<INSREMQUE_COUNTING != 0>(element, pred);
}

extern "C" INSREMQUE_ENTRY void remque(void *element) noexcept {
    remque_call<INSREMQUE_COUNTING != 0>(element);
}
#endif

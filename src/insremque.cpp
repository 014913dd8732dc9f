// SPDX-License-Identifier: MIT
// insque() and remque() with C linkage, for callers' own record types: the
// steps of <insremque/steps.hpp> on raw link words, and nothing else.
//
// Built three ways from this one unit: plain, profiled (the compiler's -pg
// entry hook, nothing in this code), and checked (INSREMQUE_CHECKED=1),
// which refuses calls that would corrupt a queue before writing anything
// and hands them to the refusal path in checked/, built into the checked
// variants only.
#include "links.hpp"

#ifndef INSREMQUE_CHECKED
#define INSREMQUE_CHECKED 0
#endif
#ifndef INSREMQUE_PRELOAD
#define INSREMQUE_PRELOAD 0
#endif
#if INSREMQUE_CHECKED
#include "checked/refuse.hpp"
#endif
#if INSREMQUE_PRELOAD
#include "checked/summary.hpp"
#endif

using insremque::internal::raw_links;

#if INSREMQUE_CHECKED
using insremque::detail::refusal;
using insremque::internal::refusal_code;
using insremque::internal::refuse;
#if INSREMQUE_PRELOAD
using insremque::internal::count_checked_call;
#endif

// The refused call's return address, passed where the compiler would not
// make the refusal a tail jump (unoptimised builds, the sanitizers' exit
// hooks, clang on 32-bit x86); elsewhere passing it would cost the common
// path, and the tail jump leaves it to refuse().
#if defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) &&    \
    !(defined(__clang__) && defined(__i386__))
#define INSREMQUE_CALLER nullptr
#else
#define INSREMQUE_CALLER __builtin_return_address(0)
#endif
#endif

#if INSREMQUE_CHECKED && !INSREMQUE_PRELOAD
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

extern "C" INSREMQUE_ENTRY void insque(void *element, void *pred) noexcept {
#if INSREMQUE_CHECKED
#if INSREMQUE_PRELOAD
    count_checked_call();
#endif
    const refusal why = insremque::detail::check_insert<raw_links, void *>(element, pred);
    if (why != refusal::none) {
        return refuse(refusal_code(INSREMQUE_INSQUE, why), element, pred, INSREMQUE_CALLER);
    }
#endif
    insremque::detail::insert_after<raw_links, void *>(element, pred);
}

extern "C" INSREMQUE_ENTRY void remque(void *element) noexcept {
#if INSREMQUE_CHECKED
#if INSREMQUE_PRELOAD
    count_checked_call();
#endif
    const refusal why = insremque::detail::check_unlink<raw_links, void *>(element);
    if (why != refusal::none) {
        return refuse(refusal_code(INSREMQUE_REMQUE, why), element, nullptr, INSREMQUE_CALLER);
    }
#endif
    insremque::detail::unlink<raw_links, void *>(element);
}

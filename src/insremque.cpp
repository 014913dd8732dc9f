// SPDX-License-Identifier: MIT
// insque() and remque() with C linkage, for callers' own record types: the
// steps of <insremque/steps.hpp> on raw link words, and nothing else.
//
// Built three ways from this one unit: plain, profiled (the compiler's -pg
// entry hook, nothing in this code), and checked (INSREMQUE_CHECKED=1),
// which refuses calls that would corrupt a queue before writing anything
// and hands them to the refusal path in checked/, built into the checked
// variants only.
#include "attributes.hpp"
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
#include "checked/exec_environment.hpp"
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
// counts itself for the preloaded library's summary (see below).
template <bool counted = false>
INSREMQUE_ENTRY __attribute__((always_inline)) inline void insque_call(void *element,
                                                                       void *pred) noexcept {
#if INSREMQUE_CHECKED
#if INSREMQUE_PRELOAD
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
#if INSREMQUE_PRELOAD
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

#if INSREMQUE_PRELOAD
// The preloaded library holds each operation twice: counting its calls,
// while the summary may need the count (count_calls, summary.hpp), and not.
// The loader asks which one when it binds a reference (an indirect
// function), so that a program pays on every call neither the flag nor,
// on 32-bit x86, the GOT pointer that reading it needs.  A reference bound
// before the options are read (a program linked with -z now, LD_BIND_NOW,
// another library's constructor) is bound by what the environment that
// exec gave says; where that cannot be read, to the counting one, which
// reads the flag on every call.
// (Hidden, not static: clang mangles static functions' names even in C,
// and finds none that an ifunc names.)
#define INSREMQUE_HIDDEN __attribute__((visibility("hidden")))
extern "C" {
INSREMQUE_HIDDEN INSREMQUE_ENTRY void insque_uncounted(void *element, void *pred) noexcept {
    insque_call(element, pred);
}
INSREMQUE_HIDDEN INSREMQUE_ENTRY void remque_uncounted(void *element) noexcept {
    remque_call(element);
}
#if defined(__i386__)
// Count, then jump to the above: in assembly (checked/counting_entries.cpp).
INSREMQUE_HIDDEN void insque_counted(void *element, void *pred) noexcept;
INSREMQUE_HIDDEN void remque_counted(void *element) noexcept;
#else
INSREMQUE_HIDDEN INSREMQUE_ENTRY void insque_counted(void *element, void *pred) noexcept {
    insque_call<true>(element, pred);
}
INSREMQUE_HIDDEN INSREMQUE_ENTRY void remque_counted(void *element) noexcept {
    remque_call<true>(element);
}
#endif

// Run by the loader while it relocates, maybe before any constructor and
// before the sanitizers' runtime is ready (see exec_environment.hpp).
#define INSREMQUE_RESOLVER INSREMQUE_HIDDEN INSREMQUE_EARLY_CODE
namespace {
INSREMQUE_EARLY bool counted_when_bound() noexcept {
    using namespace insremque::internal;
    if (__atomic_load_n(&opts.counting_known, __ATOMIC_ACQUIRE))
        return __atomic_load_n(&count_calls, __ATOMIC_RELAXED);
    return keep_going_at_exec() != exec_keep_going::no;
}
} // namespace
INSREMQUE_RESOLVER auto insremque_resolve_insque() noexcept -> void (*)(void *, void *) noexcept {
    return counted_when_bound() ? insque_counted : insque_uncounted;
}
INSREMQUE_RESOLVER auto insremque_resolve_remque() noexcept -> void (*)(void *) noexcept {
    return counted_when_bound() ? remque_counted : remque_uncounted;
}

void insque(void *element, void *pred) noexcept __attribute__((ifunc("insremque_resolve_insque")));
void remque(void *element) noexcept __attribute__((ifunc("insremque_resolve_remque")));
}
#else
extern "C" INSREMQUE_ENTRY void insque(void *element, void *pred) noexcept {
    insque_call(element, pred);
}

extern "C" INSREMQUE_ENTRY void remque(void *element) noexcept { remque_call(element); }
#endif

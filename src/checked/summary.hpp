// SPDX-License-Identifier: MIT
// What a process counts of its checked calls, for the summary at exit.
#ifndef INSREMQUE_SRC_CHECKED_SUMMARY_HPP
#define INSREMQUE_SRC_CHECKED_SUMMARY_HPP

#include "options.hpp"

// Hidden in declarations too, so that 32-bit x86 position-independent code
// calls and reaches them directly, with no GOT or PLT in between.
#pragma GCC visibility push(hidden)
namespace insremque::internal {

// Refusals that the default report let pass.
extern unsigned long passed_refusals;

#if INSREMQUE_PRELOAD
// The calls checked.  Each of the first threads to count takes a slot of
// its own (a cache line), which it alone writes, with an add that is one
// instruction (a signal handler that counts on the same thread comes
// before or after it) but takes no lock; the threads after them share one
// more, with a locked add.  The sum stays exact.
inline constexpr unsigned call_slots = 64;
struct alignas(64) call_slot {
    unsigned long calls;
};
extern call_slot checked_calls[call_slots];
extern call_slot shared_calls;
// 1 + this thread's slot, or 1 + call_slots where it shares; 0 before
// its first count.
extern __thread unsigned this_threads_slot __attribute__((tls_model("initial-exec")));
// The slots that threads have taken, never more than there are.
extern unsigned call_slots_taken;

// (Inline: a call would make the entry points keep a frame on every path.)
inline unsigned take_call_slot() noexcept {
    unsigned taken = __atomic_load_n(&call_slots_taken, __ATOMIC_RELAXED);
    while (taken < call_slots &&
           !__atomic_compare_exchange_n(&call_slots_taken, &taken, taken + 1, true,
                                        __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {}
    this_threads_slot = (taken < call_slots ? taken : call_slots) + 1;
    return this_threads_slot;
}

// Only while the summary may need the count: see options::count_calls.
inline void count_checked_call() noexcept {
    if (!__atomic_load_n(&opts.count_calls, __ATOMIC_RELAXED)) return;
    unsigned slot = this_threads_slot;
    if (__builtin_expect(slot == 0, 0)) slot = take_call_slot();
    if (slot <= call_slots) {
        unsigned long &calls = checked_calls[slot - 1].calls;
#if defined(__x86_64__)
        __asm__("addq $1, %0" : "+m"(calls));
#else
        __asm__("addl $1, %0" : "+m"(calls));
#endif
    } else {
        __atomic_fetch_add(&shared_calls.calls, 1UL, __ATOMIC_RELAXED);
    }
}
#endif
inline void count_passed_refusal() noexcept {
    __atomic_fetch_add(&passed_refusals, 1UL, __ATOMIC_RELAXED);
#if INSREMQUE_PRELOAD
    if (opts.run_refusals != nullptr) __atomic_fetch_add(opts.run_refusals, 1u, __ATOMIC_RELAXED);
#endif
}

} // namespace insremque::internal
#pragma GCC visibility pop

#endif

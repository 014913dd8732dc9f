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
// before or after it) but takes no lock; the threads after them share
// one more, with a locked add.  The sum stays exact.
inline constexpr unsigned call_slots = 64;
struct alignas(64) call_slot {
    unsigned long calls;
};
extern call_slot checked_calls[call_slots];
extern call_slot shared_calls;
// The slots that threads have taken, never more than there are.
extern unsigned call_slots_taken;
// The count of this thread's own slot: null until its first count, and
// for a thread that shares.  (Named for the counting entries of 32-bit
// x86, which are written in assembly: counting_entries.cpp.)
extern __thread unsigned long *this_threads_calls __asm__("insremque_this_threads_calls")
    __attribute__((tls_model("initial-exec")));
// Whether the counting library counts: only the summary that --keep-going
// asks for prints the count.  Until the options are read (a constructor of
// another library may call first), calls are counted.
extern bool count_calls;

inline __attribute__((always_inline)) void add_one(unsigned long &calls) noexcept {
#if defined(__x86_64__)
    __asm__("addq $1, %0" : "+m"(calls));
#else
    __asm__("addl $1, %0" : "+m"(calls));
#endif
}

// A thread's first count, every count of a thread that shares the last
// slot, and every call while calls are not counted (a thread takes no
// slot then: the counting library counts nothing once its options say
// not to keep going, which they say only in an environment that the
// program changed, or that named the option with a value that says no).
// (Inline, as count_checked_call is: a call would make the entry points
// keep a frame on every path.)
inline __attribute__((always_inline)) void count_slowly() noexcept {
    if (!__atomic_load_n(&count_calls, __ATOMIC_RELAXED)) return;
    // (Once every slot is taken, the loop ends at once.)
    unsigned taken = __atomic_load_n(&call_slots_taken, __ATOMIC_RELAXED);
    while (taken < call_slots &&
           !__atomic_compare_exchange_n(&call_slots_taken, &taken, taken + 1, true,
                                        __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {}
    if (taken < call_slots) {
        this_threads_calls = &checked_calls[taken].calls;
        add_one(checked_calls[taken].calls);
    } else {
        __atomic_fetch_add(&shared_calls.calls, 1UL, __ATOMIC_RELAXED);
    }
}

// The counting library's count: on x86_64 made inline in its entries by
// the compiler; on 32-bit x86 the same steps in assembly
// (counting_entries.cpp), which calls count_slowly out of line.
inline __attribute__((always_inline)) void count_checked_call() noexcept {
    unsigned long *calls = this_threads_calls;
    if (__builtin_expect(calls != nullptr, 1))
        add_one(*calls);
    else
        count_slowly();
}
#endif
// A refusal of the run's, passed or aborted on: --error-exitcode's count.
inline void count_run_refusal() noexcept {
#if INSREMQUE_PRELOAD
    if (opts.run != nullptr) __atomic_fetch_add(&opts.run->refusals, 1u, __ATOMIC_RELAXED);
#endif
}
// (A vfork child's is its own: its parent's count, in the memory that
// they share, is not.)
inline void count_passed_refusal() noexcept {
    if (!shares_parents_memory()) __atomic_fetch_add(&passed_refusals, 1UL, __ATOMIC_RELAXED);
    count_run_refusal();
}

} // namespace insremque::internal
#pragma GCC visibility pop

#endif

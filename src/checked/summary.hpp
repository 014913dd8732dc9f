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
// The calls checked, counted by the counting entry points
// (counting_entries.cpp, which name these by their assembler names).
// Each of the first threads to count takes a slot of its own (a cache
// line), which it alone writes, with an add that is one instruction (a
// signal handler that counts on the same thread comes before or after it)
// but takes no lock; the threads after them share one more, with a locked
// add.  The sum stays exact.
inline constexpr unsigned call_slots = 64;
struct alignas(64) call_slot {
    unsigned long calls;
};
extern call_slot checked_calls[call_slots];
extern call_slot shared_calls;
// Whether calls are counted: only the summary that --keep-going asks for
// prints the count.  Until the options are read (a constructor of another
// library may call first), calls are counted; options::counting_known
// says that they have been.
extern bool count_calls __asm__("insremque_count_calls");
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

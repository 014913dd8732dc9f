// SPDX-License-Identifier: MIT
// What a process counts of its checked calls, for the summary at exit.
#ifndef INSREMQUE_SRC_CHECKED_SUMMARY_HPP
#define INSREMQUE_SRC_CHECKED_SUMMARY_HPP

// Hidden in declarations too, so that 32-bit x86 position-independent code
// calls and reaches them directly, with no GOT or PLT in between.
#pragma GCC visibility push(hidden)
namespace insremque::internal {

// Refusals that the default report let pass, and (preloaded build) the
// calls checked.
extern unsigned long passed_refusals;
extern unsigned long checked_calls;

inline void count_checked_call() noexcept {
    __atomic_fetch_add(&checked_calls, 1UL, __ATOMIC_RELAXED);
}
inline void count_passed_refusal() noexcept {
    __atomic_fetch_add(&passed_refusals, 1UL, __ATOMIC_RELAXED);
}

} // namespace insremque::internal
#pragma GCC visibility pop

#endif

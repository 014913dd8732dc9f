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
// The calls checked, in shards of a cache line each: a thread adds to the
// shard that its thread pointer picks, so that threads calling at once
// seldom fight over one line, and the sum stays exact.
inline constexpr unsigned call_shard_bits = 6;
inline constexpr unsigned call_shards = 1u << call_shard_bits;
struct alignas(64) call_shard {
    unsigned long calls;
};
extern call_shard checked_calls[call_shards];

// The thread pointer, which the x86 TLS ABI makes the first word of the
// thread's control block (one instruction), hashed to a shard: threads'
// control blocks lie pages apart, and the top bits of its page number times
// the golden ratio spread them over the shards.
inline unsigned this_threads_shard() noexcept {
    unsigned long tp = 0;
#if defined(__x86_64__)
    __asm__("mov %%fs:0, %0" : "=r"(tp));
#elif defined(__i386__)
    __asm__("mov %%gs:0, %0" : "=r"(tp));
#endif
    constexpr unsigned bits = sizeof tp * 8;
    constexpr auto golden =
        static_cast<unsigned long>(bits == 64 ? 0x9e3779b97f4a7c15ULL : 0x9e3779b1ULL);
    return static_cast<unsigned>(((tp >> 12) * golden) >> (bits - call_shard_bits));
}

// Only while the summary may need the count: see options::count_calls.
inline void count_checked_call() noexcept {
    if (__atomic_load_n(&opts.count_calls, __ATOMIC_RELAXED))
        __atomic_fetch_add(&checked_calls[this_threads_shard()].calls, 1UL, __ATOMIC_RELAXED);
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

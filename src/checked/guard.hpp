// SPDX-License-Identifier: MIT
// What a report holds while it runs: the program's signals, held back, and
// the other threads' reports, kept waiting.
#ifndef INSREMQUE_SRC_CHECKED_GUARD_HPP
#define INSREMQUE_SRC_CHECKED_GUARD_HPP

#include "system.hpp"

#include <csignal>

#pragma GCC visibility push(hidden)
namespace insremque::internal {

// The kernel's sigaction, as rt_sigaction(2) takes it.
struct kernel_sigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long long mask;
};

constexpr unsigned long long signal_bit(int sig) noexcept { return 1ULL << (sig - 1); }

// Every signal but those that a fault raises, held back from the report's
// start to its end: a handler of the program's cannot run in the middle
// of it (and make a refused call of its own there), a timer cannot cut it
// short, and a write to a closed pipe cannot kill a program that would
// have lived.  A SIGPIPE that the report raised is taken back.
class held_signals {
    unsigned long long old_ = 0;
    bool pipe_pending_ = false;

    static unsigned long long pending() noexcept {
        unsigned long long set = 0;
        sys::call(SYS_rt_sigpending, sys::arg(&set), sizeof set);
        return set;
    }

public:
    held_signals() noexcept {
        constexpr unsigned long long faults = signal_bit(SIGSEGV) | signal_bit(SIGBUS) |
                                              signal_bit(SIGILL) | signal_bit(SIGFPE) |
                                              signal_bit(SIGTRAP) | signal_bit(SIGSYS);
        const unsigned long long all = ~faults;
        sys::call(SYS_rt_sigprocmask, SIG_BLOCK, sys::arg(&all), sys::arg(&old_), sizeof all);
        pipe_pending_ = (pending() & signal_bit(SIGPIPE)) != 0;
    }
    held_signals(const held_signals &) = delete;
    held_signals &operator=(const held_signals &) = delete;
    ~held_signals() {
        // (One pending already was the program's own.)
        if (!pipe_pending_ && (pending() & signal_bit(SIGPIPE)) != 0) {
            const unsigned long long pipe = signal_bit(SIGPIPE);
            const long none[2] = {0, 0};
            sys::call(SYS_rt_sigtimedwait, sys::arg(&pipe), 0, sys::arg(none), sizeof pipe);
        }
        sys::call(SYS_rt_sigprocmask, SIG_SETMASK, sys::arg(&old_), 0, sizeof old_);
    }
};

// Milliseconds on the monotonic clock.
inline long long now_ms() noexcept {
    long t[2] = {0, 0};
    sys::call(SYS_clock_gettime, 1 /* CLOCK_MONOTONIC */, sys::arg(t));
    return static_cast<long long>(t[0]) * 1000 + t[1] / 1000000;
}

// One report at a time in the process, so that a report's lines stay
// together, and so that the one process-wide ptracer (see callers.cpp)
// is the helper of the report that set it.  The owner's thread ID, 0 for
// none.  A lock whose owner is no thread of this process (a fork child's
// copy of its parent's, or a vfork child's that ended) is taken over; a
// thread that reports in the middle of its own report (from a fault
// handler) goes on without it.
extern int report_owner;

class report_lock {
    const char *why_not_ = "another report of this process's did not end in time";

public:
    // Waits for the lock up to `wait` milliseconds from when its owner
    // last changed (so that a report waits for as many others as come
    // before it, but not for one that is stuck).  `sibling`: the process
    // whose memory this one runs in (a vfork child's parent), whose
    // threads' reports hold the lock too; 0 for none.
    report_lock(long long wait, int sibling) noexcept {
        const int self = static_cast<int>(sys::gettid());
        const int process = static_cast<int>(sys::getpid());
        int last = -1;
        long long until = 0;
        for (;;) {
            int owner = 0;
            if (__atomic_compare_exchange_n(&report_owner, &owner, self, false, __ATOMIC_ACQUIRE,
                                            __ATOMIC_RELAXED)) {
                why_not_ = nullptr;
                return;
            }
            // A fault handler's report in the middle of this thread's own.
            if (owner == self) {
                why_not_ = "a report of this thread's was under way";
                return;
            }
            // No such thread here: freed, for the next turn to take.
            if (sys::call(SYS_tgkill, process, owner, 0) == -3 /* ESRCH */ &&
                (sibling == 0 || sys::call(SYS_tgkill, sibling, owner, 0) == -3)) {
                __atomic_compare_exchange_n(&report_owner, &owner, 0, false, __ATOMIC_RELAXED,
                                            __ATOMIC_RELAXED);
                continue;
            }
            if (owner != last) last = owner, until = now_ms() + wait;
            if (now_ms() >= until) return;
            const long slice[2] = {0, 50 * 1000000};
            sys::call(SYS_futex, sys::arg(&report_owner), 128 /* FUTEX_WAIT_PRIVATE */, owner,
                      sys::arg(slice));
        }
    }
    report_lock(const report_lock &) = delete;
    report_lock &operator=(const report_lock &) = delete;
    ~report_lock() {
        if (why_not_ != nullptr) return;
        __atomic_store_n(&report_owner, 0, __ATOMIC_RELEASE);
        sys::call(SYS_futex, sys::arg(&report_owner), 129 /* FUTEX_WAKE_PRIVATE */, 1);
    }
    // Null where the lock is held; else why not, for "(no callers: ...)".
    const char *why_not() const noexcept { return why_not_; }
};

} // namespace insremque::internal
#pragma GCC visibility pop

#endif

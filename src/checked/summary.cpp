// SPDX-License-Identifier: MIT
// The summary at exit: a process that went on after refusals says how many
// there were; under insremque-check, every process that made checked calls
// does.
#include "summary.hpp"

#include "guard.hpp"
#include "line.hpp"
#include "options.hpp"

#include <cstdio>
#include <cstdlib>

#include <csignal>
#include <ctime>

#include <pthread.h>
#include <unistd.h>

#ifndef INSREMQUE_PRELOAD
#define INSREMQUE_PRELOAD 0
#endif

namespace insremque::internal {

unsigned long passed_refusals;
#if INSREMQUE_PRELOAD
call_slot checked_calls[call_slots], shared_calls;
unsigned call_slots_taken;
__thread unsigned long *this_threads_calls;
bool count_calls = true;
#endif

namespace {

void reset_counts() noexcept {
    passed_refusals = 0;
#if INSREMQUE_PRELOAD
    for (call_slot &s : checked_calls) s.calls = 0;
    shared_calls.calls = 0;
#endif
}

// What becomes of the program's stdio before the summary: flushed at
// exit(), after the program's own destructors; left at quick_exit(), which
// leaves it unflushed.
void flush_stdio() noexcept { std::fflush(nullptr); }
void keep_stdio() noexcept {}

void summarise(void (*stdio)() noexcept) noexcept {
    // A vfork child that exits would tell its parent's counts as its own.
    if (shares_parents_memory()) return;
    const saved_errno keep;
    const unsigned long refused = __atomic_load_n(&passed_refusals, __ATOMIC_RELAXED);
#if INSREMQUE_PRELOAD
    unsigned long checked = __atomic_load_n(&shared_calls.calls, __ATOMIC_RELAXED);
    for (const call_slot &s : checked_calls) checked += __atomic_load_n(&s.calls, __ATOMIC_RELAXED);
    // (Not where the log is gone and nothing was refused: the program's
    // own standard error would get it.)
    const bool say = opts.keep_going && checked != 0 && (!opts.log_lost || refused != 0);
    // --error-exitcode's status: the shared count holds this process's
    // refusals too.
    const bool fails =
        opts.error_exitcode != 0 &&
        (refused != 0 || (getpid() == opts.run_pid && opts.run != nullptr &&
                          __atomic_load_n(&opts.run->refusals, __ATOMIC_RELAXED) != 0));
    // The run's line, from its first process, where the run had more.
    unsigned processes[2] = {0, 0};
    if (opts.run != nullptr) {
        processes[0] = __atomic_load_n(&opts.run->checked, __ATOMIC_RELAXED);
        processes[1] = __atomic_load_n(&opts.run->not_checked, __ATOMIC_RELAXED);
    }
    const bool run_line = opts.keep_going && opts.run != nullptr && getpid() == opts.run_pid &&
                          processes[0] + processes[1] > 1;
    const bool flush = say || fails || run_line;
#else
    const bool say = refused != 0, flush = say;
#endif
    // The program's buffered output first, as it would have come before
    // the summary had it been unbuffered, and before an exit that skips
    // the flush.  (Before SIGPIPE is blocked: a program whose output pipe
    // is closed dies of it as it would have without the library.)
    if (flush) stdio();
    const held_signals quiet; // and a SIGPIPE that the summary raised taken back
    if (say) {
        note_lost_hand_over();
        line l;
        l.add_pid();
#if INSREMQUE_PRELOAD
        l.add("insremque-check: process "), l.add(static_cast<unsigned long>(getpid()));
        l.add(": "), l.add(checked), l.add(checked == 1 ? " call checked, " : " calls checked, ");
        l.add(refused), l.add(" refused");
#else
        l.add("insremque: refused calls in process "), l.add(static_cast<unsigned long>(getpid()));
        l.add(": "), l.add(refused);
#endif
        write_report(l);
    }
#if INSREMQUE_PRELOAD
    if (run_line) {
        const unsigned refusals = __atomic_load_n(&opts.run->refusals, __ATOMIC_RELAXED);
        line l;
        l.add_pid().add("insremque-check: run: "), l.add(static_cast<unsigned long>(processes[0]));
        l.add(processes[0] == 1 ? " process checked, " : " processes checked, ");
        l.add(static_cast<unsigned long>(processes[1])), l.add(" not checked, ");
        l.add(static_cast<unsigned long>(refusals));
        l.add(refusals == 1 ? " call refused" : " calls refused");
        write_report(l);
    }
#endif
    reset_counts(); // once only, should quick_exit and exit both come
#if INSREMQUE_PRELOAD
    if (fails) _exit(opts.error_exitcode);
#endif
}

__attribute__((destructor)) void summarise_at_exit() noexcept { summarise(flush_stdio); }
void summarise_at_quick_exit() noexcept { summarise(keep_stdio); }

__attribute__((constructor)) void start() noexcept {
    // A child after fork counts its own calls from zero, in memory that
    // it owns from then on (so that a vfork child of its own, which runs
    // in that memory, is told apart).
    pthread_atfork(nullptr, nullptr, [] {
        reset_counts();
        own_memory();
    });
    at_quick_exit(summarise_at_quick_exit);
}

} // namespace

} // namespace insremque::internal

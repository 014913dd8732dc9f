// SPDX-License-Identifier: MIT
// The default report of a refused call: one line on standard error (or the
// log) that names the call site, then abort, unless
// INSREMQUE_CHECK_KEEP_GOING asked to go on.  Weak, so that a definition in
// one of the program's own object files replaces it at link time, and with
// it the options, the log and the summary, which only this report uses;
// one in a library that the program links does not, since this one already
// satisfies the reference.  Async-signal-safe.
#include <insremque.h>

#include "call_site.hpp"
#include "callers.hpp"
#include "guard.hpp"
#include "line.hpp"
#include "options.hpp"
#include "summary.hpp"

#include <csignal>
#include <cstdint>

#ifndef INSREMQUE_PRELOAD
#define INSREMQUE_PRELOAD 0
#endif

using namespace insremque::internal;

namespace {

// As abort(3) does it: SIGABRT, which the program may catch, and if its
// handler returns, SIGABRT again with the default action.  (The C
// library's abort would be reached through the PLT, lazily bound.)
[[noreturn]] void abort_now() noexcept {
    const unsigned long long abrt = signal_bit(SIGABRT);
    sys::call(SYS_rt_sigprocmask, SIG_UNBLOCK, sys::arg(&abrt), 0, sizeof abrt);
    sys::call(SYS_tgkill, sys::getpid(), sys::gettid(), SIGABRT);
    const kernel_sigaction default_action = {};
    sys::call(SYS_rt_sigaction, SIGABRT, sys::arg(&default_action), 0, sizeof abrt);
    sys::call(SYS_tgkill, sys::getpid(), sys::gettid(), SIGABRT);
    for (;;) sys::call(SYS_exit_group, 127);
}

} // namespace

extern "C" __attribute__((weak)) void insremque_refused(const insremque_refusal *r) noexcept {
    load_options();
    {
        const held_signals held;
        const report_lock lock(
            report_wait_ms, shares_parents_memory() ? static_cast<int>(sys::call(SYS_getppid)) : 0);
        note_lost_hand_over();
        line l;
        l.add_pid().add(r->message);
        if (r->caller != nullptr) {
            l.add(" (called from "), l.add(r->caller);
            add_object(l, reinterpret_cast<std::uintptr_t>(r->caller));
            l.add(")");
        }
        write_report(l);
        if (r->caller != nullptr)
            write_callers(reinterpret_cast<std::uintptr_t>(r->caller), lock.why_not());
        if (opts.keep_going) { // GCOVR_EXCL_BR_LINE: processes that abort write no coverage data
            count_passed_refusal();
            return;
        }
        // GCOVR_EXCL_START: processes that abort write no coverage data
        // (So that the run fails even where a parent ignores the abort.)
        count_run_refusal();
#if INSREMQUE_PRELOAD
        // The verdict comes from the process itself, so it is true of
        // whichever process of the program's it was, and needs no one
        // waiting to tell.  A long name gives up its end, never the
        // verdict's words.
        static constexpr char ending[] = ") aborted on a refused call";
        line v;
        v.add_pid().add("insremque-check: process "),
            v.add(static_cast<unsigned long>(sys::getpid()));
        v.add(" ("), v.add_printable(opts.program, sizeof ending - 1), v.add(ending);
        const int fd = report_fd();
        write_line(fd, v);
        if (fd != 2) send(2, v);
#endif
    }
    abort_now();
    // GCOVR_EXCL_STOP
}

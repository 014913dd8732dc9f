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
#include "line.hpp"
#include "options.hpp"
#include "summary.hpp"

#include <cstdint>
#include <cstdlib>

#ifndef INSREMQUE_PRELOAD
#define INSREMQUE_PRELOAD 0
#endif

using namespace insremque::internal;

extern "C" __attribute__((weak)) void insremque_refused(const insremque_refusal *r) noexcept {
    const saved_errno keep;
    load_options();
    line l;
    l.add_pid().add(r->message);
    if (r->caller != nullptr) {
        l.add(" (called from "), l.add(r->caller);
        add_object(l, reinterpret_cast<std::uintptr_t>(r->caller));
        l.add(")");
    }
    write_report(l);
    if (r->caller != nullptr)
        write_callers(report_fd(), reinterpret_cast<std::uintptr_t>(r->caller));
    if (opts.keep_going) { // GCOVR_EXCL_BR_LINE: processes that abort write no coverage data
        count_passed_refusal();
        return;
    }
    // GCOVR_EXCL_START: processes that abort write no coverage data
#if INSREMQUE_PRELOAD
    // The verdict comes from the process itself, so it is true of whichever
    // process of the program's it was, and needs no one waiting to tell.
    line v;
    v.add_pid().add("insremque-check: process "), v.add(static_cast<unsigned long>(getpid()));
    v.add(" ("), v.add_printable(opts.program), v.add(") aborted on a refused call");
    const int fd = report_fd();
    write_line(fd, v);
    if (fd != 2) send(2, v);
#endif
    std::abort();
    // GCOVR_EXCL_STOP
}

// SPDX-License-Identifier: MIT
// The refused call's callers, named by a helper process.
#ifndef INSREMQUE_SRC_CHECKED_CALLERS_HPP
#define INSREMQUE_SRC_CHECKED_CALLERS_HPP

#include <cstdint>

// Hidden in declarations too, so that 32-bit x86 position-independent code
// calls and reaches them directly, with no GOT or PLT in between.
#pragma GCC visibility push(hidden)
namespace insremque::internal {

// Writes, as lines of the report, the chain of calls that made the
// refused call, one line a frame: the call site (`caller`, the refused
// call's return address) and up to opts.callers callers above it,
// innermost first, with their files and lines; or one line that says why
// they cannot be named.  The helper insremque-stack finds them, in a
// process of its own that stops this thread to unwind it: this thread only
// forks, execs, waits and reads, by system calls alone, so that a refusal
// made in a signal handler that interrupted malloc or the loader neither
// allocates nor waits for a lock, and none of it is a cancellation point.
// `why_not`: null where this report holds the report lock (guard.hpp),
// else why not, and no helper is started.  Writes nothing where there is no
// helper, or opts.callers is 0.
void write_callers(std::uintptr_t caller, const char *why_not) noexcept;

// How long the helper may take, in seconds, before it is killed; and how
// long a report waits for another thread's to end, in milliseconds (from
// the last time that the lock changed hands).
#define INSREMQUE_STACK_TIME_LIMIT 6
inline constexpr long long report_wait_ms = (INSREMQUE_STACK_TIME_LIMIT + 2) * 1000LL;

} // namespace insremque::internal
#pragma GCC visibility pop

#endif

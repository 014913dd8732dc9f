// SPDX-License-Identifier: MIT
// The refused call's callers, named by a helper process.
#ifndef INSREMQUE_SRC_CHECKED_CALLERS_HPP
#define INSREMQUE_SRC_CHECKED_CALLERS_HPP

#include <cstdint>

// Hidden in declarations too, so that 32-bit x86 position-independent code
// calls and reaches them directly, with no GOT or PLT in between.
#pragma GCC visibility push(hidden)
namespace insremque::internal {

// Writes to `fd` the chain of calls that made the refused call, one line a
// frame: the call site (`caller`, the refused call's return address) and
// up to opts.callers callers above it, innermost first, with their files
// and lines.  The helper insremque-stack does it, in a process of its own
// that stops this thread to unwind it: this thread only forks, execs and
// waits, all async-signal-safe, so a refusal made in a signal handler that
// interrupted malloc or the loader neither allocates nor waits for a lock.
// Writes nothing where there is no helper, or opts.callers is 0.
void write_callers(int fd, std::uintptr_t caller) noexcept;

} // namespace insremque::internal
#pragma GCC visibility pop

#endif

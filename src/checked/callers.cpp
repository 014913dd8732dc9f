// SPDX-License-Identifier: MIT
// The refused call's callers: a helper process traces this thread while it
// waits.
#include "callers.hpp"

#include "line.hpp"
#include "options.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace insremque::internal {

void write_callers(int fd, std::uintptr_t caller) noexcept {
    // (None is looked for when opts.callers is 0.)  No report line to
    // follow, no lines.
    if (opts.stack_helper[0] == '\0' || fcntl(fd, F_GETFD) < 0) return;
    line pid, tid, site, callers;
    pid.add(static_cast<unsigned long>(getpid()));
    tid.add(static_cast<unsigned long>(syscall(SYS_gettid)));
    site.add_hex(caller);
    callers.add(static_cast<unsigned long>(opts.callers));
    char name[] = "insremque-stack";
    char *const argv[] = {name, pid.text, tid.text, site.text, callers.text, nullptr};
    char *const envp[] = {nullptr};
    // The helper may trace this process only once it is let (where Yama
    // restricts ptrace to a process's ancestors): it waits at the gate.
    int gate[2];
    if (pipe2(gate, O_CLOEXEC) != 0) return;
    // _Fork, not fork: no atfork handler runs, as none may in a handler.
    const pid_t child = _Fork();
    if (child == 0) {
        close(gate[1]);
        char c;
        // (Timers are not inherited: no signal of the program's own comes.)
        while (read(gate[0], &c, 1) < 0 && errno == EINTR) {} // GCOVR_EXCL_BR_LINE
        dup2(fd, 1);
        execve(opts.stack_helper, argv, envp);
        _exit(127);
    }
    close(gate[0]);
    if (child < 0) { // GCOVR_EXCL_BR_LINE: only where processes run out
        close(gate[1]);
        return;
    }
    prctl(PR_SET_PTRACER, static_cast<unsigned long>(child), 0, 0, 0);
    close(gate[1]);
    while (waitpid(child, nullptr, __WALL) < 0 && errno == EINTR) {}
    // Not left to whatever process takes the helper's ID next.
    prctl(PR_SET_PTRACER, 0UL, 0, 0, 0);
}

} // namespace insremque::internal

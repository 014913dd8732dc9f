// SPDX-License-Identifier: MIT
// The refused call's callers: a helper process traces this thread while it
// waits, and this thread writes what the helper found as the report's own
// lines.
//
// Whatever the program does, the wait ends and nothing of it is left: the
// helper is a child that the program is never told of (no SIGCHLD, and
// waitpid(-1) does not reap it), holds none of the program's descriptors,
// starts with no signal blocked or ignored, dies with the thread that
// started it, and is killed, with what it started, at the time limit that
// this thread keeps itself.  Its lines are read from a pipe and written
// here, each a line of the report's, with the process's prefix, control
// characters made harmless, and standard error where the log fails.
#include "callers.hpp"

#include "guard.hpp"
#include "line.hpp"
#include "options.hpp"
#include "system.hpp"

#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

namespace insremque::internal {

int report_owner;

namespace {

constexpr long long time_limit_ms = INSREMQUE_STACK_TIME_LIMIT * 1000LL;

// A number as text, for the helper's arguments.
struct number {
    char text[2 * sizeof(std::uintptr_t) + 3];
    explicit number(std::uintptr_t v, unsigned base = 10) noexcept {
        char digits[sizeof text];
        int n = 0;
        do digits[n++] = "0123456789abcdef"[v % base], v /= base;
        while (v != 0);
        int at = 0;
        if (base == 16) text[at++] = '0', text[at++] = 'x';
        while (n > 0) text[at++] = digits[--n];
        text[at] = '\0';
    }
};

// ERROR's name, as errno(3) gives it.
void add_error(line &l, long error) noexcept {
    if (const char *name = sys::error_name(error)) { // GCOVR_EXCL_BR_LINE: as error_name's
        l.add(name);
    } else {
        l.add("error "), l.add(static_cast<unsigned long>(-error));
    }
}

// "    (no callers: WHY[ PATH][: ERROR])": the line that says why no
// callers are named, where `path` gives up its end rather than the reason.
void no_callers_line(line &l, const char *why, const char *path, long error) noexcept {
    l.add("    (no callers: "), l.add(why);
    if (path != nullptr) l.add(" "), l.add_printable(path, 48);
    if (error < 0) l.add(": "), add_error(l, error);
    l.add(")");
}
// A line of the callers', begun with the process's mark, whose own
// indent follows.
line callers_line() noexcept {
    line l;
    l.add("=="), l.add(static_cast<unsigned long>(sys::getpid())), l.add("==");
    return l;
}

void no_callers(const char *why, long error = 0, const char *path = nullptr) noexcept {
    line l = callers_line();
    no_callers_line(l, why, path, error);
    write_report(l);
}

// Whether a tracer holds this thread: TracerPid in its status, read in
// chunks that may cut the line anywhere.
bool traced() noexcept {
    const long fd = sys::open("/proc/thread-self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false; // GCOVR_EXCL_BR_LINE: /proc is there, as cannot_trace found
    static constexpr char field[] = "\nTracerPid:\t";
    std::size_t matched = 1; // (the file's start is a line's)
    bool traced = false, in_value = false;
    char chunk[64];
    for (long n; !traced && (n = sys::read(static_cast<int>(fd), chunk, sizeof chunk)) > 0;) {
        for (long i = 0; i < n && !traced; ++i) {
            const char c = chunk[i];
            if (in_value) {
                traced = c != '0';
                in_value = false;
                matched = 0;
            } else if (c == field[matched]) {
                in_value = ++matched == sizeof field - 1;
            } else {
                matched = static_cast<std::size_t>(c == '\n');
            }
        }
    }
    sys::close(static_cast<int>(fd));
    return traced;
}

// Why the helper could not trace this thread, where that is known before
// it starts; null where it may.
const char *cannot_trace() noexcept {
    // A filter may kill the process for the clone(2) or the exec, and
    // cannot be read to tell.
    if (sys::call(SYS_prctl, PR_GET_SECCOMP) == 2)
        return "the process runs under a seccomp filter, which may forbid the helper";
    // The helper finds the process through /proc, which must be this PID
    // namespace's.
    char self[24];
    const long n =
        sys::call(SYS_readlinkat, -100, sys::arg("/proc/self"), sys::arg(self), sizeof self - 1);
    if (n <= 0) return "/proc is not mounted";
    unsigned long pid = 0;
    for (long i = 0; i < n; ++i) pid = pid * 10 + static_cast<unsigned long>(self[i] - '0');
    if (pid != static_cast<unsigned long>(sys::getpid()))
        return "/proc belongs to another PID namespace";
    // A thread that a tracer holds (a debugger, strace) can have no other.
    if (traced()) return "the thread is traced already (by a debugger, say)";
    // A process that changed its user or group may be traced by root alone.
    if (sys::call(SYS_prctl, PR_GET_DUMPABLE) == 0 && sys::call(SYS_geteuid) != 0)
        return "the process is not dumpable (it changed its user or group)";
    return nullptr;
}

// GCOVR_EXCL_START: run by the helper's process before its exec, which
// writes no coverage data.
// Closes the descriptors from `first` up to, not including, `end` (-1:
// all), on kernels without close_range(2) too.
void close_from(int first, int end) noexcept {
    if (end >= 0 && end <= first) return;
    if (sys::call(SYS_close_range, first, end < 0 ? -1 : end - 1, 0) == 0) return;
    for (int fd = first; fd < (end < 0 ? 1024 : end); ++fd) sys::close(fd);
}

// The helper's side of the fork: descriptors, signals and group set up,
// then, once the parent has made this process its tracer, the helper as a
// child of its own, which it waits for.  System calls alone: this is a
// copy of a process that may be in any state.
[[noreturn]] void start_helper(int gate, int out, long parent, char *const *argv) noexcept {
    // None of the program's descriptors (another's pipe would wait for the
    // helper), closed first, so that there is room to move the two ends
    // above the three first, then onto them: any of those may have been
    // closed, and so be what pipe2 gave.
    const int low = gate < out ? gate : out, high = gate < out ? out : gate;
    close_from(3, low), close_from(low + 1, high), close_from(high + 1, -1);
    const long null = sys::open("/dev/null", O_WRONLY);
    const long moved[3] = {sys::call(SYS_fcntl, gate, F_DUPFD, 3),
                           sys::call(SYS_fcntl, out, F_DUPFD, 3),
                           null >= 0 ? sys::call(SYS_fcntl, null, F_DUPFD, 3) : -1};
    for (int fd = 0; fd < 3; ++fd) {
        if (moved[fd] >= 0) {
            sys::call(SYS_dup3, moved[fd], fd, 0);
        } else {
            sys::close(fd);
        }
    }
    close_from(3, -1);
    const kernel_sigaction default_action = {};
    for (int sig = 1; sig < 65; ++sig)
        sys::call(SYS_rt_sigaction, sig, sys::arg(&default_action), 0, 8);
    const unsigned long long none = 0;
    sys::call(SYS_rt_sigprocmask, SIG_SETMASK, sys::arg(&none), 0, sizeof none);
    // Its own group, so that the time limit kills what it started too.
    sys::call(SYS_setpgid, 0, 0);
    sys::call(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL);
    char go = 0;
    if (sys::call(SYS_getppid) != parent || sys::read(0, &go, 1) != 1)
        for (;;) sys::call(SYS_exit_group, 127);
    // The helper, a child of this one's: this one never execs, so that it
    // keeps its lack of an exit signal (exec gives a process SIGCHLD), and
    // the program neither hears of it nor reaps it with waitpid(-1).
    const long self = sys::getpid();
    const long helper = sys::call(SYS_clone, SIGCHLD, 0, 0, 0);
    if (helper == 0) {
        sys::call(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL);
        if (sys::call(SYS_getppid) != self)
            for (;;) sys::call(SYS_exit_group, 127);
        // What it reads and unwinds may take more than the program allowed
        // itself: the soft limits up to the hard ones.
        const int limits[] = {RLIMIT_STACK, RLIMIT_DATA, RLIMIT_AS};
        for (const int limit : limits) {
            unsigned long long now[2] = {0, 0};
            if (sys::call(SYS_prlimit64, 0, limit, 0, sys::arg(now)) == 0) {
                now[0] = now[1];
                sys::call(SYS_prlimit64, 0, limit, sys::arg(now), 0);
            }
        }
        char *const envp[] = {nullptr};
        const long error =
            sys::call(SYS_execve, sys::arg(opts.stack_helper), sys::arg(argv), sys::arg(envp));
        line l;
        no_callers_line(l, "cannot run", opts.stack_helper, error);
        write_line(1, l);
        for (;;) sys::call(SYS_exit_group, 127);
    }
    if (helper < 0) {
        line l;
        no_callers_line(l, "cannot start insremque-stack", nullptr, helper);
        write_line(1, l);
        for (;;) sys::call(SYS_exit_group, 127);
    }
    // (Its copies of the pipes are the helper's alone now, so that the
    // helper's end closes the one that the parent reads.)
    for (int fd = 0; fd < 3; ++fd) sys::close(fd);
    // Its end, as this one's: a signal's number above 128.
    int status = 0;
    sys::call(SYS_wait4, helper, sys::arg(&status), 0, 0);
    const int code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    for (;;) sys::call(SYS_exit_group, code);
}
// GCOVR_EXCL_STOP

// The helper's lines, read as they come, each written as the report's.
class lines_read {
    // (More than a line holds: one too long gives up its end, with "...".)
    char text_[sizeof line::text];
    std::size_t used_ = 0;

public:
    int written = 0;

    void end_line() noexcept {
        text_[used_] = '\0';
        line l = callers_line();
        l.add_printable(text_);
        write_report(l);
        ++written;
        used_ = 0;
    }
    void take(const char *data, std::size_t size) noexcept {
        for (std::size_t i = 0; i < size; ++i) {
            if (data[i] == '\n') {
                end_line();
            } else if (used_ + 1 < sizeof text_) {
                text_[used_++] = data[i];
            }
        }
    }
    // A last line without its newline.
    void finish() noexcept {
        if (used_ != 0) end_line();
    }
};

// Reads the helper's lines until it ends, or kills it, with its group, at
// `until`.  What it said, or why it said nothing, is written.
void collect(int out, long child, long long until) noexcept {
    lines_read lines;
    bool open = true, late = false;
    int status = 0;
    char chunk[128];
    // Everything there is to read now; the pipe stays open while the
    // helper may write more (EAGAIN).
    auto drain = [&]() noexcept {
        long n = -11;
        while (open && (n = sys::read(out, chunk, sizeof chunk)) > 0)
            lines.take(chunk, static_cast<std::size_t>(n));
        open = open && n == -11;
    };
    for (;;) {
        drain();
        const long reaped = sys::call(SYS_wait4, child, sys::arg(&status), WNOHANG | __WALL, 0);
        // (ECHILD: a thread of the program's that waits for any child with
        // __WALL reaped it, which it can only once the helper has ended,
        // with all that it wrote in the pipe.)
        if (reaped == child || reaped == -10) break;
        if (now_ms() >= until) {
            sys::call(SYS_kill, -child, SIGKILL);
            sys::call(SYS_kill, child, SIGKILL);
            sys::call(SYS_wait4, child, 0, __WALL, 0);
            late = true;
            break;
        }
        // Woken by its lines and by its end, which closes the pipe, unless
        // another process holds a copy of its end: then every 20 ms (the
        // limit is kept to within that).
        struct pollfd pfd = {out, POLLIN, 0};
        const long wait[2] = {0, 20 * 1000000};
        sys::call(SYS_ppoll, open ? sys::arg(&pfd) : 0, open ? 1 : 0, sys::arg(wait), 0);
    }
    drain();
    lines.finish();
    if (late) {
        no_callers("insremque-stack did not finish within " INSREMQUE_TEXT(
            INSREMQUE_STACK_TIME_LIMIT) " s");
    } else if (lines.written == 0 && WEXITSTATUS(status) > 128) {
        no_callers("insremque-stack was killed by a signal");
    } else if (lines.written == 0) {
        no_callers("insremque-stack wrote nothing");
    }
}

} // namespace

void write_callers(std::uintptr_t caller, const char *why_not) noexcept {
    // (None is looked for when opts.callers is 0.)
    if (opts.stack_helper[0] == '\0') return;
    if (opts.stack_helper_error != 0) {
        no_callers("cannot run", opts.stack_helper_error, opts.stack_helper);
        return;
    }
    if (why_not != nullptr) {
        no_callers(why_not);
        return;
    }
    if (const char *why = cannot_trace()) {
        no_callers(why);
        return;
    }
    const long parent = sys::getpid();
    number pid(static_cast<std::uintptr_t>(parent)),
        tid(static_cast<std::uintptr_t>(sys::gettid())), site(caller, 16), callers(opts.callers);
    char name[] = "insremque-stack";
    char *const argv[] = {name, pid.text, tid.text, site.text, callers.text, nullptr};
    int gate[2] = {-1, -1}, out[2] = {-1, -1};
    long made = sys::call(SYS_pipe2, sys::arg(gate), O_CLOEXEC);
    if (made == 0) made = sys::call(SYS_pipe2, sys::arg(out), O_CLOEXEC);
    if (made != 0) {
        const int opened[] = {gate[0], gate[1], out[0], out[1]};
        for (const int fd : opened) sys::close(fd);
        no_callers("cannot start insremque-stack", made);
        return;
    }
    sys::call(SYS_fcntl, out[0], F_SETFL, O_NONBLOCK);
    const long long until = now_ms() + time_limit_ms;
    // A fork with no exit signal: the program's SIGCHLD handler, its
    // waitpid(-1) and its SA_NOCLDWAIT never see the helper.
    const long child = sys::call(SYS_clone, 0, 0, 0, 0);
    if (child == 0) start_helper(gate[0], out[1], parent, argv); // GCOVR_EXCL_BR_LINE: no data
    sys::close(gate[0]), sys::close(out[1]);
    if (child < 0) {
        sys::close(gate[1]), sys::close(out[0]);
        no_callers("cannot start insremque-stack", child);
        return;
    }
    // The helper may trace this process only once it is let (where Yama
    // restricts ptrace to a process's ancestors): it waits for the byte.
    sys::call(SYS_prctl, PR_SET_PTRACER, child);
    sys::write(gate[1], "", 1);
    sys::close(gate[1]);
    collect(out[0], child, until);
    sys::close(out[0]);
    // Not left to whatever process takes the helper's ID next.
    sys::call(SYS_prctl, PR_SET_PTRACER, 0);
}

} // namespace insremque::internal

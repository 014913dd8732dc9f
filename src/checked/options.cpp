// SPDX-License-Identifier: MIT
// The default report's options, read from the environment when the library
// is loaded, and the log that they may name:
//   INSREMQUE_CHECK_KEEP_GOING  1, yes or true: report, skip the call, go on;
//                               0, no, false or empty: abort (the default)
//   INSREMQUE_CHECK_LOG         a file to append the reports to
//   INSREMQUE_CHECK_CALLERS     how many callers a report names (0 to 100)
//   INSREMQUE_CHECK_STACK_HELPER  (the archive) the helper that names them
// and, from insremque-check, INSREMQUE_CHECK_LOG_FD, INSREMQUE_CHECK_RUN,
// INSREMQUE_CHECK_ERROR_EXITCODE and INSREMQUE_CHECK_TRACE_CHILDREN
// (../environment.hpp).
// Linked only with the default report: a program that replaces the report
// reads no option and opens no log.
#include "options.hpp"

#include "../environment.hpp"
#include "call_site.hpp"
#include "line.hpp"
#include "summary.hpp"

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" char **environ;

namespace insremque::internal {

options opts;

namespace {

const char *option(const char *name) noexcept {
    for (char **e = environ; e != nullptr && *e != nullptr; ++e) { // GCOVR_EXCL_BR_LINE
        const char *n = name, *v = *e;
        while (*n != '\0' && *n == *v) ++n, ++v;
        if (*n == '\0' && *v == '=') return v + 1;
    }
    return nullptr;
}

// An option that names a file to write or a program to run, which a
// program that runs with rights that its environment's owner lacks
// (set-user-ID, set-group-ID, file capabilities) does not take: the file
// would be written, or the program run, with those rights.
const char *path_option(const char *name) noexcept {
    return getauxval(AT_SECURE) != 0 ? nullptr : option(name);
}

void warn(const char *what, const char *value, const char *consequence) noexcept {
    line l;
    l.add_pid().add("insremque: "), l.add(what), l.add(value), l.add(consequence);
    write_line(2, l);
}

void open_log(const char *path) noexcept {
    // Never blocks: a FIFO without a reader fails at once (ENXIO).
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) { // GCOVR_EXCL_BR_LINE: fstat of an open file
        warn("cannot open the log ", path, "; reports go to standard error");
        return;
    }
    // Not one of the program's standard descriptors, should any be closed.
    if (fd < 3) {
        const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        close(fd);
        fd = moved;
    }
    fcntl(fd, F_SETFL, O_APPEND); // writes wait, as they would on standard error
    opts.log = fd;
    opts.log_dev = st.st_dev;
    opts.log_ino = st.st_ino;
}

// A decimal number up to `stop` that fits `out`, or false.  Any value of
// the type: inode numbers take all 64 bits on some file systems (overlayfs
// sets the top ones).
template <class T>
bool number(const char *&p, char stop, T &out) noexcept {
    // The most that v may be before each digit, (~0 - digit) / 10, with no
    // division at run time: an unoptimised 32-bit build would call the
    // compiler's runtime for a 64-bit one.
    constexpr unsigned long long most = ~0ULL;
    static constexpr unsigned long long before[] = {
        most / 10,       (most - 1) / 10, (most - 2) / 10, (most - 3) / 10, (most - 4) / 10,
        (most - 5) / 10, (most - 6) / 10, (most - 7) / 10, (most - 8) / 10, (most - 9) / 10};
    unsigned long long v = 0;
    bool fits = true;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
        const auto digit = static_cast<unsigned>(*p - '0');
        if (v > before[digit]) fits = false;
        v = v * 10 + digit;
    }
    out = static_cast<T>(v);
    return digits > 0 && fits && static_cast<unsigned long long>(out) == v && *p++ == stop;
}

// A file that insremque-check opened and handed over as FD:DEV:INO, up to
// `stop`.
bool handed_over(const char *&p, int &fd, dev_t &dev, ino_t &ino, char stop = '\0') noexcept {
    return number(p, ':', fd) && number(p, ':', dev) && number(p, stop, ino);
}
bool is_file(int fd, dev_t dev, ino_t ino) noexcept {
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

// Where FD is not the file that was handed over, since a parent closed its
// descriptors before it ran this program (Python's subprocess does by
// default): the same file, opened again through the parent's descriptor,
// or that of `first`, the run's first process, and put back at FD (where
// that is free) for this process's children.  -1 where neither has it.
int reopened(int fd, dev_t dev, ino_t ino, int flags, pid_t first) noexcept {
    const pid_t from[] = {getppid(), first};
    for (const pid_t pid : from) {
        if (pid <= 0) continue;
        line path;
        path.add("/proc/"), path.add(static_cast<unsigned long>(pid)), path.add("/fd/");
        path.add(static_cast<unsigned long>(fd));
        const int got = open(path.text, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (got < 0) continue;
        if (!is_file(got, dev, ino)) {
            close(got);
            continue;
        }
        // At FD for this process's children: there already, or moved there
        // where that is free.
        if (got == fd) {
            fcntl(fd, F_SETFD, 0);
            return fd;
        }
        if (fcntl(fd, F_GETFD) < 0) {
            dup3(got, fd, 0);
            close(got);
            return fd;
        }
        // Its number taken by a file of the program's: anywhere else.
        const int moved = fcntl(got, F_DUPFD_CLOEXEC, 3);
        close(got);
        return moved;
    }
    return -1;
}

// The log that insremque-check opened and handed over: used as it is, never
// reopened by name, so that every process of the program writes to the
// file that the command checked.  Where it is gone, reports go to standard
// error, and say why (note_lost_hand_over) only if there are any.
void adopt_log(const char *value) noexcept {
    const char *p = value;
    int fd = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    pid_t holder = 0;
    // FD:DEV:INO:PID, with the process that holds it, or FD:DEV:INO.
    const bool held = handed_over(p, fd, dev, ino, ':') && number(p, '\0', holder);
    p = value;
    if (!held && !handed_over(p, fd, dev, ino)) {
        warn(INSREMQUE_ENV_LOG_FD "=", value,
             " is not the log that insremque-check opened; reports go to standard error");
        return;
    }
    if (!is_file(fd, dev, ino)) fd = reopened(fd, dev, ino, O_WRONLY | O_APPEND, holder);
    if (fd < 0) {
        opts.log_lost = true;
        return;
    }
    fcntl(fd, F_SETFL, O_APPEND); // writes wait, as they would on standard error
    opts.log = fd;
    opts.log_dev = dev;
    opts.log_ino = ino;
}

#if INSREMQUE_PRELOAD
// --error-exitcode's status, which holds for this process's own refusals
// whatever becomes of the run's count.
void adopt_error_exitcode(const char *value) noexcept {
    const char *p = value;
    int code = 0;
    if (!number(p, '\0', code) || code < 1 || code > 255) {
        warn(INSREMQUE_ENV_ERROR_EXITCODE "=", value,
             " is not what insremque-check set; the exit status is the program's own");
        return;
    }
    opts.error_exitcode = code;
}

// The run's first process and its shared counts, handed over as
// PID:FD:DEV:INO, mapped here once, so that a refusal only adds to them.
void adopt_run(const char *value) noexcept {
    const char *p = value;
    pid_t pid = 0;
    int fd = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    if (!number(p, ':', pid) || !handed_over(p, fd, dev, ino)) {
        warn(INSREMQUE_ENV_RUN "=", value,
             " is not what insremque-check set; the run's counts leave this process out");
        return;
    }
    opts.run_pid = pid;
    if (!is_file(fd, dev, ino)) fd = reopened(fd, dev, ino, O_RDWR, pid);
    void *shared = fd < 0
                       ? MAP_FAILED
                       : mmap(nullptr, sizeof *opts.run, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (shared == MAP_FAILED) {
        // (A report says so only where the count decides the status.)
        opts.count_lost = opts.error_exitcode != 0;
        return;
    }
    opts.run = static_cast<insremque_run_counts *>(shared);
}
#endif

// The helper that names a report's callers, if it is there to be run.
// One that is named but cannot be run is kept, with the reason, for the
// reports to say why they name no callers.
void use_stack_helper(const line &l) noexcept {
    static_assert(sizeof opts.stack_helper == sizeof l.text);
    if (l.size == 0) return;
    if (l.cut) {
        opts.stack_helper_error = -36; // ENAMETOOLONG
    } else if (access(l.text, X_OK) != 0) {
        opts.stack_helper_error = -errno;
    }
    for (std::size_t i = 0; i <= l.size; ++i) opts.stack_helper[i] = l.text[i];
}

#if INSREMQUE_PRELOAD
// The preloaded library's helper is the one beside it.
void find_stack_helper() noexcept {
    mapped_object self;
    if (!find_object(reinterpret_cast<std::uintptr_t>(&find_stack_helper), self)) return;
    std::size_t slash = 0;
    for (std::size_t i = 0; i < self.length; ++i)
        if (self.path[i] == '/') slash = i;
    self.path[slash] = '\0';
    line l;
    l.add(static_cast<const char *>(self.path)), l.add("/insremque-stack");
    use_stack_helper(l);
}
#else
#ifndef INSREMQUE_STACK_HELPER
#define INSREMQUE_STACK_HELPER ""
#endif
// A program linked with the archive runs the helper installed with it, or
// one that INSREMQUE_CHECK_STACK_HELPER names.
void find_stack_helper() noexcept {
    const char *named = path_option(INSREMQUE_ENV_STACK_HELPER);
    line l;
    l.add(named != nullptr ? named : INSREMQUE_STACK_HELPER);
    use_stack_helper(l);
}
#endif

// Once per process: at load, or at the first report if a constructor of
// another library made a refused call before this library's own ran.
bool loaded;
void load() noexcept {
    if (__atomic_exchange_n(&loaded, true, __ATOMIC_ACQ_REL)) return;
    // A page that every fork child sees wiped, and a vfork child, which
    // runs in its parent's memory, sees as its parent left it.
    // (By system calls: the checked archive needs nothing of the C
    // library's beyond what it always did.)
    // (madvise(2) refuses an error for an address.)
    const long page = sys::anonymous_page();
    if (sys::call(SYS_madvise, page, 4096, MADV_WIPEONFORK) == 0) { // GCOVR_EXCL_BR_LINE: 4.14
        opts.memory_owner = reinterpret_cast<long *>(page);
        *opts.memory_owner = sys::getpid();
    }
    if (const char *v = option(INSREMQUE_ENV_KEEP_GOING)) {
        const keep_going_word w = keep_going_value(v);
        opts.keep_going = w == keep_going_word::yes;
        if (w == keep_going_word::neither)
            warn(INSREMQUE_ENV_KEEP_GOING "=", v,
                 " is not 1, yes, true, 0, no or false: refused calls abort");
    }
    if (const char *fd = option(INSREMQUE_ENV_LOG_FD)) {
        adopt_log(fd);
    } else if (const char *log = path_option(INSREMQUE_ENV_LOG)) {
        if (*log != '\0') open_log(log);
    }
    if (const char *v = option(INSREMQUE_ENV_CALLERS)) {
        const char *p = v;
        unsigned n = 0;
        if (number(p, '\0', n) && n <= INSREMQUE_CALLERS_MAX) {
            opts.callers = n;
        } else {
            warn(
                INSREMQUE_ENV_CALLERS "=", v,
                " is not a number from 0 to " INSREMQUE_TEXT(
                    INSREMQUE_CALLERS_MAX) ": reports name " INSREMQUE_TEXT(INSREMQUE_CALLERS_DEFAULT) " callers");
        }
    }
    if (opts.callers != 0) find_stack_helper();
#if INSREMQUE_PRELOAD
    if (const char *v = option(INSREMQUE_ENV_ERROR_EXITCODE)) adopt_error_exitcode(v);
    if (const char *v = option(INSREMQUE_ENV_RUN)) adopt_run(v);
    if (const char *v = option(INSREMQUE_ENV_TRACE_CHILDREN)) {
        opts.trace_children = !same(v, "no");
        if (opts.trace_children && !same(v, "yes"))
            warn(INSREMQUE_ENV_TRACE_CHILDREN "=", v, " is not yes or no: children are followed");
    }
    opts.program = program_invocation_name;
    __atomic_store_n(&count_calls, opts.keep_going, __ATOMIC_RELAXED);
    __atomic_store_n(&opts.counting_known, true, __ATOMIC_RELEASE);
#endif
}

__attribute__((constructor)) void load_at_start() noexcept { load(); }

} // namespace

void load_options() noexcept {
    // (Loaded already but where another library's constructor refused
    // first: the C library, and errno with it, are used only then.)
    if (__atomic_load_n(&loaded, __ATOMIC_ACQUIRE)) return;
    const saved_errno keep;
    load();
}

void write_report(line &l) noexcept {
    const int fd = report_fd();
    if (!write_line(fd, l) && fd != 2) send(2, l);
}

int report_fd() noexcept {
    sys::file_id id;
    if (opts.log >= 0 && sys::identify(opts.log, id) && id.dev == opts.log_dev &&
        id.ino == opts.log_ino)
        return opts.log;
    return 2;
}

void note_lost_hand_over() noexcept {
    static bool noted;
#if INSREMQUE_PRELOAD
    const bool lost = opts.log_lost || opts.count_lost;
#else
    const bool lost = opts.log_lost;
#endif
    if (!lost || __atomic_exchange_n(&noted, true, __ATOMIC_RELAXED)) return;
    line l;
#if INSREMQUE_PRELOAD
    if (opts.log_lost)
#endif
    {
        l.add_pid().add("insremque: the log that insremque-check opened is not open in this "
                        "process; reports go to standard error");
        write_line(2, l);
    }
#if INSREMQUE_PRELOAD
    if (opts.count_lost) {
        l = line();
        l.add_pid().add("insremque: the run's count of refusals is not open in this process; "
                        "only this process's exit status tells of them");
        write_line(2, l);
    }
#endif
}

void own_memory() noexcept {
    if (opts.memory_owner != nullptr) // GCOVR_EXCL_BR_LINE: kernels before 4.14
        __atomic_store_n(opts.memory_owner, sys::getpid(), __ATOMIC_RELAXED);
}

bool shares_parents_memory() noexcept {
    long *const owner = opts.memory_owner;
    if (owner == nullptr) return false; // GCOVR_EXCL_BR_LINE: kernels before 4.14
    const long pid = sys::getpid();
    const long seen = __atomic_load_n(owner, __ATOMIC_RELAXED);
    if (seen == pid) return false;
    // Wiped: a fork child's own copy, which it owns from now on.
    if (seen == 0) {
        __atomic_store_n(owner, pid, __ATOMIC_RELAXED);
        return false;
    }
    return true;
}

} // namespace insremque::internal

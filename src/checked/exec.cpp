// SPDX-License-Identifier: MIT
// The exec family and posix_spawn, in the preloaded library: a child gets
// the checked library back where its environment lost it (as valgrind's
// --trace-children=yes follows children), a child that cannot be checked
// is named where the reports go, and the run counts both.
//
// The exec functions are async-signal-safe, and a vfork child calls them:
// they allocate nothing (the child's environment is built in memory that
// they map, or, in a vfork child, whose mapping would outlive it in its
// parent, on the stack), take no lock, make their system calls themselves,
// and do what the C library's do, with their errors: the path search of
// execvp, the shell for a file that the kernel does not take, the checks
// of fexecve.  A failed exec leaves errno as the call set it.
#include "child_environment.hpp"
#include "child_program.hpp"
#include "guard.hpp"
#include "line.hpp"
#include "options.hpp"
#include "system.hpp"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstddef>

#include <dlfcn.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <unistd.h>

extern "C" char **environ;

namespace insremque::internal {

namespace {

#if defined(__x86_64__)
constexpr int own_class = ELFCLASS64;
#else
constexpr int own_class = ELFCLASS32;
#endif

// ---------------------------------------------------------------------------
// The run's count of checked processes: each process is in it once, from
// its load or its fork, until it execs (the new image, if checked, counts
// itself).  `counted`: the ID of the process that is in it, which a vfork
// child (in no count) and a child that clone(2) made see as their parent's.
long counted;

void join_count() noexcept {
    if (opts.run == nullptr) return;
    __atomic_fetch_add(&opts.run->checked, 1u, __ATOMIC_RELAXED);
    __atomic_store_n(&counted, sys::getpid(), __ATOMIC_RELAXED);
}
// Before an exec: whether this process left the count (and joins it again
// should the exec fail).
bool leave_count() noexcept {
    long self = sys::getpid();
    if (opts.run == nullptr ||
        !__atomic_compare_exchange_n(&counted, &self, 0, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
        return false;
    __atomic_fetch_sub(&opts.run->checked, 1u, __ATOMIC_RELAXED);
    return true;
}
void count_not_checked(unsigned n, bool add) noexcept {
    if (opts.run == nullptr || n == 0) return;
    if (add)
        __atomic_fetch_add(&opts.run->not_checked, n, __ATOMIC_RELAXED);
    else
        __atomic_fetch_sub(&opts.run->not_checked, n, __ATOMIC_RELAXED);
}

// The C library's posix_spawn and posix_spawnp.
using spawn_function = int (*)(pid_t *, const char *, const posix_spawn_file_actions_t *,
                               const posix_spawnattr_t *, char *const[], char *const[]);
spawn_function real_spawn, real_spawnp;

bool ready;

__attribute__((constructor)) void follow_children() noexcept {
    load_options();
    read_hand_over(environ);
    real_spawn = reinterpret_cast<spawn_function>(dlsym(RTLD_NEXT, "posix_spawn"));
    real_spawnp = reinterpret_cast<spawn_function>(dlsym(RTLD_NEXT, "posix_spawnp"));
    join_count();
    pthread_atfork(nullptr, nullptr, join_count);
    __atomic_store_n(&ready, true, __ATOMIC_RELEASE);
}

// ---------------------------------------------------------------------------
// The memory of one call: the child's environment, the examination's, the
// paths that it tries, the shell's arguments.  Null where none could be
// had: the call is then made as the program made it.

constexpr std::size_t path_size = 4096 + 256 + 2; // PATH_MAX, NAME_MAX, '/', NUL

struct call_memory {
    environment_scan scan;
    char *environment = nullptr; // environment_bytes(scan) of it
    child_scratch *scratch = nullptr;
    char *path = nullptr;    // the file to run (path_size)
    char *library = nullptr; // another class's checked library (path_size)
    char **arguments = nullptr;
};

constexpr std::size_t aligned(std::size_t n) noexcept { return (n + 15) & ~std::size_t{15}; }

template <class Place>
__attribute__((noinline)) long on_stack(Place &place) noexcept {
    alignas(16) char memory[32768];
    return place(memory);
}

// Runs `body(call_memory &)` with memory for `argument_slots` arguments
// besides: mapped, or in a vfork child, up to a bound, on the stack.
template <class Body>
long with_memory(char *const envp[], std::size_t argument_slots, Body body) noexcept {
    call_memory m;
    // Children not followed: where the process was not started with the
    // entry, and under a seccomp filter, which may kill the process for
    // the system calls that examine a child.
    if (!__atomic_load_n(&ready, __ATOMIC_ACQUIRE) || !opts.trace_children ||
        handed.entry_size == 0 || sys::call(SYS_prctl, PR_GET_SECCOMP) == 2)
        return body(m);
    m.scan = scan_environment(envp);
    const std::size_t environment = aligned(environment_bytes(m.scan));
    const std::size_t scratch = aligned(sizeof(child_scratch));
    const std::size_t size =
        environment + scratch + 2 * aligned(path_size) + argument_slots * sizeof(char *);
    auto place = [&](char *base) {
        m.environment = base;
        m.scratch = reinterpret_cast<child_scratch *>(base + environment);
        m.path = base + environment + scratch;
        m.library = m.path + aligned(path_size);
        m.arguments = reinterpret_cast<char **>(m.library + aligned(path_size));
        return body(m);
    };
    if (size <= 32768 && shares_parents_memory()) return on_stack(place);
    void *mapped = sys::map(size);
    if (mapped == nullptr) return body(m);
    const long result = place(static_cast<char *>(mapped));
    sys::unmap(mapped, size);
    return result;
}

// ---------------------------------------------------------------------------
// What a child is named for, and where.

const char *reason_of(child_verdict v) noexcept {
    switch (v) {
    case child_verdict::statically_linked:
        return "statically linked";
    case child_verdict::setuid:
        return "setuid";
    case child_verdict::setgid:
        return "setgid";
    case child_verdict::capabilities:
        return "file capabilities";
    case child_verdict::other_loader:
        return "run by another loader than the GNU C library's";
    case child_verdict::x32:
        return "an x32 program";
    case child_verdict::not_x86:
        return "not an x86 program";
    case child_verdict::ids_differ:
        return "this process's effective IDs are not its real ones";
    case child_verdict::dynamic:
    case child_verdict::fails:
        break;
    }
    return nullptr;
}
const char *no_library() noexcept {
    return own_class == ELFCLASS64 ? "no checked library for 32-bit programs"
                                   : "no checked library for 64-bit programs";
}
const char *no_room() noexcept { return "no room for the checked library in its environment"; }
const char *not_there() noexcept { return "the checked library is not there for it"; }

// Whether the entry serves programs of `elf_class`.
bool serves(int elf_class, char *path) noexcept {
    return elf_class == own_class || library_serves(handed.entry, handed.entry_size, handed.lib_at,
                                                    handed.lib_size, elf_class, path);
}

// Writes a line where the reports go.  A parent may have closed the log
// before it ran this exec (Python's subprocess closes every descriptor
// above 2 in the child): then the line goes to the same file, opened
// again through the parent's descriptor or the run's first process's, not
// to the program's standard error.
void write_to_log(line &l) noexcept {
    if (report_fd() != 2 || opts.log < 0) {
        if (opts.log < 0) note_lost_hand_over();
        write_report(l);
        return;
    }
    const long from[] = {sys::call(SYS_getppid), opts.run_pid};
    for (const long pid : from) {
        line path;
        path.add("/proc/"), path.add(static_cast<unsigned long>(pid)), path.add("/fd/");
        path.add(static_cast<unsigned long>(opts.log));
        const long fd =
            pid > 0 ? sys::open(path.text, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)
                    : -1;
        if (fd < 0) continue;
        sys::file_id id;
        const bool same = sys::identify(static_cast<int>(fd), id) && id.dev == opts.log_dev &&
                          id.ino == opts.log_ino;
        // (Writes wait, as they would on the log itself.)
        if (same) sys::call(SYS_fcntl, fd, F_SETFL, O_APPEND);
        line copy = l;
        const bool written = same && write_line(static_cast<int>(fd), copy);
        sys::close(static_cast<int>(fd));
        if (written) return;
    }
    note_lost_hand_over();
    write_report(l);
}

// "process PID: PATH not checked: REASON", where the reports go.  A long
// path gives up its end, never the reason.
void name_child(long pid, const char *path, const child_program &p, const char *why,
                const child_scratch &s) noexcept {
    static constexpr char is_not[] = " not checked: ";
    static constexpr char through[] = " (through its interpreter ";
    const std::size_t interpreter = p.via_script ? text_length(s.interpreter) : 0;
    const std::size_t after =
        sizeof is_not + text_length(why) +
        (p.via_script ? sizeof through + (interpreter < 64 ? interpreter : 64) : 0);
    line l;
    l.add_pid().add("insremque-check: process "), l.add(static_cast<unsigned long>(pid));
    l.add(": "), l.add_printable(path, after), l.add(is_not), l.add(why);
    if (p.via_script) l.add(through), l.add_printable(s.interpreter, 2), l.add(")");
    // (The program's signals held back, and a SIGPIPE of the line's, where
    // the log is a pipe that lost its reader, taken back: the exec goes on.)
    const held_signals held;
    write_to_log(l);
}

// What following makes of a child's exec or spawn: the environment that
// it gets, and the reason that it is not checked (null for none).
struct decision {
    char *const *environment = nullptr;
    const char *why = nullptr;
    child_program program;
};
decision decide(const char *path, int fd, char *const envp[], call_memory &m) noexcept {
    decision d;
    d.environment = envp;
    if (m.environment == nullptr) return d;
    d.program = examine_child(path, fd, *m.scratch);
    d.why = reason_of(d.program.verdict);
    if (d.program.verdict == child_verdict::dynamic && !serves(d.program.elf_class, m.library))
        d.why = no_library();
    // A child of this class finds the library where this process did,
    // unless the process changed its root (chroot) or lost the file since:
    // its loader would say that it cannot load the entry.
    const bool own =
        d.program.verdict == child_verdict::fails ||
        (d.program.verdict == child_verdict::dynamic && d.program.elf_class == own_class);
    if (d.why == nullptr && !m.scan.entry_first && own &&
        sys::call(SYS_access, sys::arg(handed.library), R_OK) != 0) {
        if (d.program.verdict == child_verdict::dynamic) d.why = not_there();
        return d;
    }
    // (A child that is not checked keeps the environment that the program
    // gave it, the entry too where it is there: its own children may be of
    // the library's class.)
    if (d.why == nullptr && !m.scan.entry_first)
        d.environment = restored(envp, m.scan, m.environment);
    return d;
}

// ---------------------------------------------------------------------------
// One exec.

long kernel_exec(const char *path, int fd, char *const argv[], char *const envp[]) noexcept {
    if (fd < 0) return sys::call(SYS_execve, sys::arg(path), sys::arg(argv), sys::arg(envp));
    // As the C library's fexecve: execveat, else the file through /proc,
    // whose absence is ENOSYS.
    long r = sys::call5(SYS_execveat, fd, sys::arg(""), sys::arg(argv), sys::arg(envp),
                        0x1000 /* AT_EMPTY_PATH */);
    if (r != -ENOSYS) return r;
    line proc;
    proc.add("/proc/self/fd/"), proc.add(static_cast<unsigned long>(fd));
    r = sys::call(SYS_execve, sys::arg(proc.text), sys::arg(argv), sys::arg(envp));
    if (sys::call(SYS_access, sys::arg("/proc/self/fd"), F_OK) == -ENOENT) r = -ENOSYS;
    return r;
}

// The name of what fexecve runs: the descriptor's file, as /proc gives it.
const char *descriptor_path(int fd, char *path) noexcept {
    line proc;
    proc.add("/proc/self/fd/"), proc.add(static_cast<unsigned long>(fd));
    const long n =
        sys::call(SYS_readlink, sys::arg(proc.text), sys::arg(path), sys::arg(path_size - 1));
    if (n <= 0) return "(a descriptor)";
    path[n] = '\0';
    return path;
}

// Execs `path` (or `fd`) with the environment that following gives the
// child, the child named where it cannot be checked; -errno where it fails.
long exec_one(const char *path, int fd, char *const argv[], char *const envp[],
              call_memory &m) noexcept {
    decision d = decide(path, fd, envp, m);
    // Not where the exec will fail anyway: a file that may not be run, or
    // a script run from a descriptor closed on exec, whose interpreter
    // would find it gone.
    if (d.why != nullptr &&
        (fd < 0 ? sys::call(SYS_access, sys::arg(path), X_OK) != 0
                : d.program.via_script && (sys::call(SYS_fcntl, fd, F_GETFD) & FD_CLOEXEC) != 0))
        d.why = nullptr;
    const char *shown = d.why != nullptr && fd >= 0 ? descriptor_path(fd, m.library) : path;
    const long self = sys::getpid();
    unsigned named = 0;
    if (d.why != nullptr) name_child(self, shown, d.program, d.why, *m.scratch), ++named;
    count_not_checked(named, true);
    const bool left = leave_count();
    long r = kernel_exec(path, fd, argv, d.environment);
    // A child whose environment the entry made too long runs as the
    // program gave it, named.
    if (r == -E2BIG && d.environment != envp && d.why == nullptr) {
        if (fd >= 0) shown = descriptor_path(fd, m.library);
        name_child(self, shown, d.program, no_room(), *m.scratch), ++named;
        count_not_checked(1, true);
        r = kernel_exec(path, fd, argv, envp);
    }
    count_not_checked(named, false);
    if (left) join_count();
    return r;
}

// errno from a result, and the C library's -1.
int failed(long result) noexcept {
    errno = static_cast<int>(-result);
    return -1;
}

// PATH, as getenv reads it.
const char *path_variable() noexcept {
    for (char **e = environ; e != nullptr && *e != nullptr; ++e)
        if ((*e)[0] == 'P' && (*e)[1] == 'A' && (*e)[2] == 'T' && (*e)[3] == 'H' && (*e)[4] == '=')
            return *e + 5;
    return nullptr;
}

// (A null argv is an empty one, as the kernel takes it, though the C
// library's header declares it never null: the compiler may not take that
// as given here.)
std::size_t argument_count(char *const argv[]) noexcept {
    char *const *arguments = argv;
    __asm__("" : "+r"(arguments));
    if (arguments == nullptr) return 0;
    std::size_t n = 0;
    while (arguments[n] != nullptr) ++n;
    return n;
}
// The slots that run_script needs.
std::size_t script_slots(char *const argv[]) noexcept { return argument_count(argv) + 3; }

// The C library's shell for a file that the kernel does not take
// (ENOEXEC): /bin/sh FILE ARGS..., in m.arguments (or on the stack, as
// the C library puts it, where no memory could be had).
long run_script(const char *file, char *const argv[], char *const envp[], call_memory &m) noexcept {
    const std::size_t argc = argument_count(argv);
    if (argc >= INT_MAX - 1) return -E2BIG;
    char **shell = m.arguments != nullptr
                       ? m.arguments
                       : static_cast<char **>(__builtin_alloca((argc + 3) * sizeof(char *)));
    shell[0] = const_cast<char *>("/bin/sh");
    shell[1] = const_cast<char *>(file);
    for (std::size_t i = 1; i <= argc; ++i) shell[i + 1] = argv[i];
    if (argc <= 1) shell[2] = nullptr;
    return exec_one("/bin/sh", -1, shell, envp, m);
}

// execvpe's search, as the C library makes it: a name with a slash as it
// stands, any other in each directory of PATH (/bin:/usr/bin where it is
// unset), where an empty one is the current directory; a file that the
// kernel does not take runs with /bin/sh; EACCES where a file was found
// but could not be run, else the last directory's error.
long search(const char *file, char *const argv[], char *const envp[], call_memory &m) noexcept {
    if (*file == '\0') return -ENOENT;
    bool slash = false;
    for (const char *p = file; *p != '\0'; ++p) slash = slash || *p == '/';
    if (slash) {
        long r = exec_one(file, -1, argv, envp, m);
        if (r == -ENOEXEC) r = run_script(file, argv, envp, m);
        return r;
    }
    const char *path = path_variable();
    if (path == nullptr) path = "/bin:/usr/bin";
    const std::size_t file_size = text_length(file, 256) + 1;
    const std::size_t path_length = text_length(path, 4096 - 1) + 1;
    if (file_size - 1 > 255) return -ENAMETOOLONG;
    char *buffer = m.path != nullptr
                       ? m.path
                       : static_cast<char *>(__builtin_alloca(path_length + file_size + 1));
    bool eacces = false;
    long r = -ENOENT;
    for (const char *p = path, *next;; p = next) {
        next = p;
        while (*next != '\0' && *next != ':') ++next;
        if (static_cast<std::size_t>(next - p) >= path_length) {
            if (*next == '\0') break;
            continue;
        }
        std::size_t n = 0;
        for (const char *q = p; q < next; ++q) buffer[n++] = *q;
        if (p < next) buffer[n++] = '/';
        for (std::size_t i = 0; i < file_size; ++i) buffer[n++] = file[i];
        r = exec_one(buffer, -1, argv, envp, m);
        if (r == -ENOEXEC) r = run_script(buffer, argv, envp, m);
        switch (-r) {
        case EACCES:
            eacces = true;
            [[fallthrough]];
        case ENOENT:
        case ESTALE:
        case ENOTDIR:
        case ENODEV:
        case ETIMEDOUT:
            break;
        default:
            return r;
        }
        if (*next++ == '\0') break;
    }
    return eacces ? -EACCES : r;
}

long exec_path(const char *path, char *const argv[], char *const envp[]) noexcept {
    return with_memory(envp, 0, [&](call_memory &m) { return exec_one(path, -1, argv, envp, m); });
}
long exec_search(const char *file, char *const argv[], char *const envp[]) noexcept {
    return with_memory(envp, script_slots(argv),
                       [&](call_memory &m) { return search(file, argv, envp, m); });
}

// ---------------------------------------------------------------------------
// posix_spawn: the C library's, with the environment that following gives
// the child, which is named, once it runs, where it cannot be checked.

// Where posix_spawnp will find `file`: as execvp would, the first file of
// that name that may be run; `file` itself where none may.
const char *spawned_path(const char *file, char *path) noexcept {
    for (const char *p = file; *p != '\0'; ++p)
        if (*p == '/') return file;
    const char *dirs = path_variable();
    if (dirs == nullptr) dirs = "/bin:/usr/bin";
    const std::size_t file_size = text_length(file, 256) + 1;
    for (const char *p = dirs, *next;; p = next + 1) {
        next = p;
        while (*next != '\0' && *next != ':') ++next;
        if (static_cast<std::size_t>(next - p) + file_size + 1 <= path_size) {
            std::size_t n = 0;
            for (const char *q = p; q < next; ++q) path[n++] = *q;
            if (p < next) path[n++] = '/';
            for (std::size_t i = 0; i < file_size; ++i) path[n++] = file[i];
            child::status st;
            if (child::stat_path(path, st) && S_ISREG(st.mode) &&
                sys::call(SYS_access, sys::arg(path), X_OK) == 0)
                return path;
        }
        if (*next == '\0') return file;
    }
}

int spawn(spawn_function &real, const char *name, bool search_path, pid_t *pid, const char *file,
          const posix_spawn_file_actions_t *actions, const posix_spawnattr_t *attributes,
          char *const argv[], char *const envp[]) noexcept {
    if (real == nullptr) real = reinterpret_cast<spawn_function>(dlsym(RTLD_NEXT, name));
    if (real == nullptr) return ENOSYS;
    return static_cast<int>(with_memory(envp, 0, [&](call_memory &m) -> long {
        const char *path = search_path && m.path != nullptr ? spawned_path(file, m.path) : file;
        // A relative path with file actions, which may change the
        // directory first: the file cannot be known here, so the child is
        // neither examined nor named, only given the entry back.
        decision d;
        if (actions != nullptr && path[0] != '/') {
            d.environment = m.environment != nullptr && !m.scan.entry_first
                                ? restored(envp, m.scan, m.environment)
                                : envp;
        } else {
            d = decide(path, -1, envp, m);
        }
        pid_t child = 0;
        int error = real(&child, file, actions, attributes, argv, d.environment);
        if (error == E2BIG && d.environment != envp && d.why == nullptr) {
            d.why = no_room();
            error = real(&child, file, actions, attributes, argv, envp);
        }
        if (error != 0) return error;
        if (pid != nullptr) *pid = child;
        if (d.why != nullptr) {
            name_child(child, path, d.program, d.why, *m.scratch);
            count_not_checked(1, true);
        }
        return 0;
    }));
}

} // namespace

} // namespace insremque::internal

using namespace insremque::internal;

// The exported functions.
#define INSREMQUE_EXPORT extern "C" __attribute__((visibility("default")))

INSREMQUE_EXPORT int execve(const char *path, char *const argv[], char *const envp[]) noexcept {
    return failed(exec_path(path, argv, envp));
}

INSREMQUE_EXPORT int execv(const char *path, char *const argv[]) noexcept {
    return failed(exec_path(path, argv, environ));
}

INSREMQUE_EXPORT int execvpe(const char *file, char *const argv[], char *const envp[]) noexcept {
    return failed(exec_search(file, argv, envp));
}

INSREMQUE_EXPORT int execvp(const char *file, char *const argv[]) noexcept {
    return failed(exec_search(file, argv, environ));
}

INSREMQUE_EXPORT int fexecve(int fd, char *const argv[], char *const envp[]) noexcept {
    // (As the C library's checks them, though its header declares argv
    // never null: the compiler may not take that as given here.)
    char *const *arguments = argv;
    __asm__("" : "+r"(arguments));
    if (fd < 0 || arguments == nullptr || envp == nullptr) return failed(-EINVAL);
    return failed(
        with_memory(envp, 0, [&](call_memory &m) { return exec_one(nullptr, fd, argv, envp, m); }));
}

// The execl functions: their arguments, up to the null, as an array on the
// stack, as the C library makes it.
#define INSREMQUE_ARGUMENTS(argv, arg, after)                                                      \
    std::size_t argc = 1;                                                                          \
    {                                                                                              \
        va_list ap;                                                                                \
        va_start(ap, arg);                                                                         \
        for (; va_arg(ap, const char *) != nullptr; ++argc)                                        \
            if (argc == INT_MAX) {                                                                 \
                va_end(ap);                                                                        \
                return failed(-E2BIG);                                                             \
            }                                                                                      \
        va_end(ap);                                                                                \
    }                                                                                              \
    char **argv = static_cast<char **>(__builtin_alloca((argc + 1) * sizeof(char *)));             \
    va_list ap;                                                                                    \
    va_start(ap, arg);                                                                             \
    argv[0] = const_cast<char *>(arg);                                                             \
    for (std::size_t i = 1; i <= argc; ++i) argv[i] = va_arg(ap, char *);                          \
    after;                                                                                         \
    va_end(ap)

INSREMQUE_EXPORT int execl(const char *path, const char *arg, ...) noexcept {
    INSREMQUE_ARGUMENTS(argv, arg, (void)0);
    return failed(exec_path(path, argv, environ));
}

INSREMQUE_EXPORT int execlp(const char *file, const char *arg, ...) noexcept {
    INSREMQUE_ARGUMENTS(argv, arg, (void)0);
    return failed(exec_search(file, argv, environ));
}

INSREMQUE_EXPORT int execle(const char *path, const char *arg, ...) noexcept {
    char **envp = nullptr;
    INSREMQUE_ARGUMENTS(argv, arg, envp = va_arg(ap, char **));
    return failed(exec_path(path, argv, envp));
}

INSREMQUE_EXPORT int posix_spawn(pid_t *pid, const char *path,
                                 const posix_spawn_file_actions_t *actions,
                                 const posix_spawnattr_t *attributes, char *const argv[],
                                 char *const envp[]) {
    return spawn(real_spawn, "posix_spawn", false, pid, path, actions, attributes, argv, envp);
}

INSREMQUE_EXPORT int posix_spawnp(pid_t *pid, const char *file,
                                  const posix_spawn_file_actions_t *actions,
                                  const posix_spawnattr_t *attributes, char *const argv[],
                                  char *const envp[]) {
    return spawn(real_spawnp, "posix_spawnp", true, pid, file, actions, attributes, argv, envp);
}

// SPDX-License-Identifier: MIT
// A program linked with the checked archive and its own report step, which
// report_test.cpp runs with an environment of its choosing: the report's
// options are read once, when the program starts.
//
//   report_child SCENARIO
//
// prints what the scenario finds on standard output; exits 0 unless the
// scenario itself went wrong.
#include <insremque.h>

#include "own_symbols.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <cstddef>

#include <dirent.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Rec {
    Rec *next;
    Rec *prev;
};

int open_descriptors() {
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    if (d == nullptr) return -1;
    while (const dirent *e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n - 1; // the directory's own
}

// The descriptor of the log (a file whose name ends in .log), or -1.
int log_descriptor() {
    for (int fd = 0; fd < 64; ++fd) {
        char link[64], target[4096];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = readlink(link, target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        const std::size_t size = static_cast<std::size_t>(n);
        if (size > 4 && std::strcmp(target + size - 4, ".log") == 0) return fd;
    }
    return -1;
}

// A double insert and a remque(nullptr), refused; the links unchanged.
int two_refusals() {
    Rec a{&a, &a}, b{nullptr, nullptr};
    insque(&b, &a); // a, b
    const Rec before_a = a, before_b = b;
    insque(&b, &a); // refused: b already follows a
    remque(nullptr);
    return std::memcmp(&a, &before_a, sizeof a) == 0 && std::memcmp(&b, &before_b, sizeof b) == 0
               ? 0
               : 1;
}

// Standard error made a full pipe, whose reader, after `delay`
// microseconds, passes on to the real standard error what comes past the
// filling; the pipe's end left non-blocking where asked.  back() puts the
// real one back and waits for the reader.
struct late_stderr {
    int err = -1;
    pid_t reader = -1;
    bool made = false;

    late_stderr(useconds_t delay, bool nonblocking) {
        int p[2];
        err = dup(2);
        if (err < 0 || pipe(p) != 0) return;
        static char filling[4096];
        std::size_t filled = 0;
        fcntl(p[1], F_SETFL, O_NONBLOCK);
        for (ssize_t n; (n = write(p[1], filling, sizeof filling)) > 0;)
            filled += static_cast<std::size_t>(n);
        if (!nonblocking) fcntl(p[1], F_SETFL, 0);
        reader = fork();
        if (reader == 0) {
            close(p[1]);
            usleep(delay);
            char buffer[4096];
            for (ssize_t n; (n = read(p[0], buffer, sizeof buffer)) > 0;) {
                const std::size_t got = static_cast<std::size_t>(n);
                const std::size_t skip = got < filled ? got : filled;
                filled -= skip;
                if (write(err, buffer + skip, got - skip) < 0) _exit(1);
            }
            _exit(0);
        }
        close(p[0]);
        dup2(p[1], 2);
        close(p[1]);
        made = reader > 0;
    }
    bool back() const {
        dup2(err, 2);
        close(err);
        return waitpid(reader, nullptr, 0) == reader;
    }
};

// A refusal whose report must wait for a full pipe, while a timer's signal
// (without SA_RESTART) interrupts the wait again and again; a reader that
// comes later passes what it reads, past the filling, to standard error.
int interrupted() {
    const late_stderr late(300000, false);
    if (!late.made) return 1;
    struct sigaction tick {};
    tick.sa_handler = [](int) {};
    sigaction(SIGALRM, &tick, nullptr);
    const itimerval often = {{0, 20000}, {0, 20000}}, never = {{0, 0}, {0, 0}};
    setitimer(ITIMER_REAL, &often, nullptr);
    remque(nullptr);
    setitimer(ITIMER_REAL, &never, nullptr);
    return late.back() ? 0 : 1;
}

std::atomic<bool> reaper_done{false};

// Refusals in the conditions that a program may make for a report, each
// refused with remque(nullptr); true where the scenario is one of these.
bool hostile(const std::string &scenario) {
    if (scenario == "threads") { // two threads at the same moment
        static pthread_barrier_t start;
        pthread_barrier_init(&start, nullptr, 2);
        const auto refuse = [](void *) -> void * {
            pthread_barrier_wait(&start);
            remque(nullptr);
            return nullptr;
        };
        pthread_t t[2];
        for (pthread_t &each : t) pthread_create(&each, nullptr, refuse, nullptr);
        for (pthread_t each : t) pthread_join(each, nullptr);
    } else if (scenario == "reaper") { // another thread reaps every child
        pthread_t t;
        pthread_create(
            &t, nullptr,
            [](void *) -> void * {
                // (Blocked in the wait while there is a child, so that it
                // reaps it the moment it ends.)
                while (!reaper_done)
                    if (waitpid(-1, nullptr, __WALL) < 0) usleep(1000);
                return nullptr;
            },
            nullptr);
        remque(nullptr);
        reaper_done = true;
        pthread_join(t, nullptr);
    } else if (scenario == "forked") { // a fork while another thread reports
        pthread_t t;
        pthread_create(
            &t, nullptr,
            [](void *) -> void * {
                remque(nullptr);
                return nullptr;
            },
            nullptr);
        usleep(100000);
        const pid_t child = fork();
        if (child == 0) {
            remque(nullptr);
            std::exit(0);
        }
        // And in a vfork child of another fork child's, which runs in the
        // memory that holds that copy.
        const pid_t other = fork();
        if (other == 0) {
            const pid_t grandchild = vfork();
            if (grandchild == 0) {
                remque(nullptr);
                _exit(0);
            }
            waitpid(grandchild, nullptr, 0);
            std::exit(0);
        }
        int status = 1, other_status = 1;
        waitpid(child, &status, 0);
        waitpid(other, &other_status, 0);
        pthread_join(t, nullptr);
        std::printf("child %d\n", status | other_status);
    } else if (scenario == "blocked") { // a report held up for longer than any helper takes
        const late_stderr late(9000000, false);
        if (!late.made) return false;
        pthread_t t;
        pthread_create(
            &t, nullptr,
            [](void *) -> void * {
                remque(nullptr);
                return nullptr;
            },
            nullptr);
        usleep(100000);
        remque(nullptr);
        pthread_join(t, nullptr);
        late.back();
    } else if (scenario == "sigchld") { // the program's own SIGCHLD and waitpid(-1)
        static volatile sig_atomic_t signalled = 0;
        struct sigaction on {};
        on.sa_handler = [](int) { signalled = signalled + 1; };
        sigaction(SIGCHLD, &on, nullptr);
        remque(nullptr);
        usleep(100000);
        const pid_t waited = waitpid(-1, nullptr, WNOHANG);
        std::printf("SIGCHLD %d, waitpid %d\n", static_cast<int>(signalled),
                    waited < 0 && errno == ECHILD ? -1 : static_cast<int>(waited));
    } else if (scenario == "rawfork") { // a fork that the C library does not see
        const long child = syscall(SYS_fork);
        if (child == 0) {
            remque(nullptr);
            std::exit(0);
        }
        waitpid(static_cast<pid_t>(child), nullptr, 0);
    } else if (scenario == "traced") { // a tracer of its own already (seized: no stop)
        const pid_t traced = getpid();
        int ready[2];
        if (pipe(ready) != 0) return false;
        const pid_t tracer = fork();
        if (tracer == 0) {
            int status;
            if (ptrace(PTRACE_SEIZE, traced, 0, 0) != 0 || write(ready[1], "", 1) != 1) _exit(1);
            while (waitpid(traced, &status, __WALL) == traced && WIFSTOPPED(status))
                ptrace(PTRACE_CONT, traced, 0, status >> 16 != 0 ? 0 : WSTOPSIG(status));
            _exit(0);
        }
        char c;
        if (read(ready[0], &c, 1) != 1) return false;
        remque(nullptr);
    } else if (scenario == "nonblocking") { // standard error full, non-blocking, drained late
        const late_stderr late(300000, true);
        if (!late.made) return false;
        remque(nullptr);
        late.back();
    } else if (scenario == "nested") { // a fault handler's report inside the report
        struct sigaction on {};
        on.sa_handler = [](int) { remque(nullptr); };
        sigaction(SIGSEGV, &on, nullptr);
        remque(nullptr);
    } else if (scenario == "abandoned") { // a report's thread ends in it, the lock held
        // (Its fault handler ends the thread while this one waits.)
        struct sigaction on {};
        on.sa_handler = [](int) {
            usleep(300000);
            syscall(SYS_exit, 0);
        };
        sigaction(SIGSEGV, &on, nullptr);
        pthread_t t;
        pthread_create(
            &t, nullptr,
            [](void *) -> void * {
                // (A message that cannot be read.)
                const insremque_refusal r = {"insque",
                                             reinterpret_cast<const char *>(16),
                                             nullptr,
                                             nullptr,
                                             __builtin_return_address(0),
                                             INSREMQUE_INSQUE,
                                             INSREMQUE_NULL_ELEMENT};
                insremque_refused(&r);
                return nullptr;
            },
            nullptr);
        usleep(100000);
        timespec began, now;
        clock_gettime(CLOCK_MONOTONIC, &began);
        remque(nullptr);
        clock_gettime(CLOCK_MONOTONIC, &now);
        pthread_join(t, nullptr);
        std::printf("waited %s\n", now.tv_sec - began.tv_sec < 4 ? "less than 4 s" : "4 s or more");
    } else if (scenario == "many") { // more reports at once than one wait takes
        constexpr int n = 40;
        static pthread_barrier_t start;
        pthread_barrier_init(&start, nullptr, n);
        pthread_t t[n];
        for (pthread_t &each : t)
            pthread_create(
                &each, nullptr,
                [](void *) -> void * {
                    pthread_barrier_wait(&start);
                    remque(nullptr);
                    return nullptr;
                },
                nullptr);
        for (pthread_t each : t) pthread_join(each, nullptr);
    } else if (scenario == "vfork-report") { // a vfork while another thread reports
        pthread_t t;
        pthread_create(
            &t, nullptr,
            [](void *) -> void * {
                remque(nullptr);
                return nullptr;
            },
            nullptr);
        usleep(100000);
        const pid_t child = vfork();
        if (child == 0) {
            remque(nullptr);
            _exit(0);
        }
        waitpid(child, nullptr, 0);
        pthread_join(t, nullptr);
    } else if (scenario == "vfork") { // a vfork child's refusal, and its quick_exit
        const pid_t child = vfork();
        if (child == 0) {
            remque(nullptr);
            std::quick_exit(0);
        }
        waitpid(child, nullptr, 0);
        std::printf("child %ld\n", static_cast<long>(child));
    } else if (scenario == "sigpipe") { // standard error a pipe that no one reads
        int p[2];
        const int err = dup(2);
        if (pipe(p) != 0 || close(p[0]) != 0 || dup2(p[1], 2) != 2) return false;
        remque(nullptr);
        dup2(err, 2);
        std::puts("survived");
    } else if (scenario == "pending") { // a SIGPIPE of the program's own, held back
        sigset_t pipe_set, pending;
        sigemptyset(&pipe_set);
        sigaddset(&pipe_set, SIGPIPE);
        sigprocmask(SIG_BLOCK, &pipe_set, nullptr);
        raise(SIGPIPE);
        remque(nullptr);
        sigpending(&pending);
        std::printf("pending: %s\n", sigismember(&pending, SIGPIPE) ? "yes" : "no");
    } else if (scenario == "seccomp") { // a filter that forbids new processes
        sock_filter code[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program = {sizeof code / sizeof code[0], code};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            return false;
        remque(nullptr);
    } else if (scenario == "undumpable") { // root's, not dumpable
        prctl(PR_SET_DUMPABLE, 0);
        remque(nullptr);
    } else if (scenario == "setuid" || scenario == "nproc") {
        // Another user's now (from root), not dumpable; or with no process
        // left to start, dumpable again.  (Root's saved ID brings it back,
        // for a coverage build to write its counts at exit.)
        const rlimit none = {0, 0};
        if (setresgid(65534, 65534, 0) != 0 || setresuid(65534, 65534, 0) != 0) return false;
        if (scenario == "nproc" &&
            (prctl(PR_SET_DUMPABLE, 1) != 0 || setrlimit(RLIMIT_NPROC, &none) != 0))
            return false;
        remque(nullptr);
        if (setresuid(0, 0, 0) != 0 || setresgid(0, 0, 0) != 0) return false;
    } else if (scenario == "chroot") { // in the test's directory, which has no /proc
        char dir[4096];
        const ssize_t n = readlink("/proc/self/fd/1", dir, sizeof dir - 1);
        if (n <= 0) return false;
        dir[n] = '\0';
        *std::strrchr(dir, '/') = '\0';
        const int root = open("/", O_RDONLY | O_DIRECTORY);
        if (root < 0 || chroot(dir) != 0 || chdir("/") != 0) return false;
        remque(nullptr);
        // Out again, for a coverage build to write its counts.
        if (fchdir(root) != 0 || chroot(".") != 0) return false;
        std::puts("chrooted");
    } else if (scenario == "pidns") { // process 1 of a namespace that sees the host's /proc
        if (unshare(CLONE_NEWPID) != 0) return false;
        const pid_t child = fork();
        if (child == 0) {
            remque(nullptr);
            std::exit(0);
        }
        waitpid(child, nullptr, 0);
    } else {
        return false;
    }
    return true;
}

// A refusal before the library's own constructor has read the options, as
// another library's constructor may make one, where REPORT_CHILD_EARLY is
// set.
__attribute__((constructor(101))) void refuse_early() {
    if (std::getenv("REPORT_CHILD_EARLY") != nullptr) remque(nullptr);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2 || !insremque_test_own_symbols(insque, remque)) return 2;
    const std::string scenario = argv[1];
    if (hostile(scenario)) return 0;
    if (scenario == "two") return two_refusals();
    if (scenario == "nil") { // a successor that does not link back
        Rec a{nullptr, nullptr}, b{nullptr, nullptr}, x{nullptr, nullptr};
        a.next = &b;
        insque(&x, &a);
        std::printf("%p %p\n", static_cast<void *>(&a), static_cast<void *>(&b));
        return 0;
    }
    if (scenario == "none") { // sound calls only
        Rec a{nullptr, nullptr}, b{nullptr, nullptr};
        insque(&a, nullptr);
        insque(&b, &a);
        remque(&b);
        return 0;
    }
    if (scenario == "cleared") { // the environment gone before the refusals
        clearenv();
        return two_refusals();
    }
    if (scenario == "errno") {
        errno = 42;
        remque(nullptr);
        std::printf("errno %d\n", errno);
        return 0;
    }
    if (scenario == "closed") { // no standard error to write to
        close(2);
        errno = 42;
        remque(nullptr);
        std::printf("returned, errno %d\n", errno);
        return 0;
    }
    if (scenario == "long") { // a message longer than a report line
        const std::string message(400, 'm');
        // With no call site, from an address that no object holds, and from
        // one in an object, whose name no longer fits.
        for (void *caller : {static_cast<void *>(nullptr), reinterpret_cast<void *>(16),
                             __builtin_return_address(0)}) {
            const insremque_refusal r = {
                "insque",         message.c_str(),       nullptr, nullptr, caller,
                INSREMQUE_INSQUE, INSREMQUE_NULL_ELEMENT};
            insremque_refused(&r);
        }
        return 0;
    }
    if (scenario == "short") { // a message that fits: no call site, and one in no object
        for (void *caller : {static_cast<void *>(nullptr), reinterpret_cast<void *>(16)}) {
            const insremque_refusal r = {
                "insque",         "insque: m",           nullptr, nullptr, caller,
                INSREMQUE_INSQUE, INSREMQUE_NULL_ELEMENT};
            insremque_refused(&r);
        }
        return 0;
    }
    if (scenario == "interrupted") return interrupted();
    if (scenario == "nofiles") { // no descriptor left for the helper's gate
        rlimit was{};
        getrlimit(RLIMIT_NOFILE, &was);
        rlimit none = was;
        none.rlim_cur = 3;
        setrlimit(RLIMIT_NOFILE, &none);
        remque(nullptr);
        setrlimit(RLIMIT_NOFILE, &was);
        return 0;
    }
    if (scenario == "fewfiles") { // descriptors for the helper's gate, none for its output
        // (The two lowest free numbers, the only ones under the limit.)
        const int a = open("/dev/null", O_RDONLY), b = open("/dev/null", O_RDONLY);
        if (a < 0 || b < 0) return 1;
        close(a);
        close(b);
        const int before = open_descriptors();
        rlimit was{};
        getrlimit(RLIMIT_NOFILE, &was);
        rlimit few = was;
        few.rlim_cur = static_cast<rlim_t>(b) + 1;
        setrlimit(RLIMIT_NOFILE, &few);
        remque(nullptr);
        setrlimit(RLIMIT_NOFILE, &was);
        std::printf("descriptors %d %d\n", before, open_descriptors());
        return 0;
    }
    if (scenario == "unwaited") { // children reaped as they exit, never waited for
        signal(SIGCHLD, SIG_IGN);
        remque(nullptr);
        std::puts("returned");
        return 0;
    }
    if (scenario == "alarmed") { // signals while the report waits for the helper
        static volatile sig_atomic_t ticks = 0;
        struct sigaction tick {};
        tick.sa_handler = [](int) { ticks = ticks + 1; };
        sigaction(SIGALRM, &tick, nullptr);
        const itimerval often = {{0, 10000}, {0, 10000}}, never = {{0, 0}, {0, 0}};
        setitimer(ITIMER_REAL, &often, nullptr);
        remque(nullptr);
        setitimer(ITIMER_REAL, &never, nullptr);
        std::printf("interrupted: %s\n", ticks > 0 ? "yes" : "no");
        return 0;
    }
    if (scenario == "quick") { // the summary at quick_exit
        remque(nullptr);
        std::quick_exit(0);
    }
    if (scenario == "fork") { // a child that refuses nothing sums up nothing
        remque(nullptr);
        const pid_t pid = fork();
        if (pid == 0) std::exit(0);
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || status != 0) return 1;
        remque(nullptr);
        std::printf("%ld\n", static_cast<long>(getpid()));
        return 0;
    }
    if (scenario == "reused") { // the log's number reused for other files
        const int log = log_descriptor();
        const int mine = open(argv[0], O_RDONLY | O_CLOEXEC), null = open("/dev/null", O_WRONLY);
        if (log < 0 || mine < 0 || null < 0) return 1;
        for (const int other : {null, mine}) {
            if (dup2(other, log) != log) return 1;
            remque(nullptr);
        }
        close(log);
        remque(nullptr);
        return 0;
    }
    if (scenario == "descriptors") { // the log's descriptor, after many refusals
        const int before = open_descriptors();
        for (int i = 0; i < 100; ++i) remque(nullptr);
        std::printf("descriptors %d %d\n", before, open_descriptors());
        const int fd = log_descriptor();
        if (fd < 0) return 1;
        const int fl = fcntl(fd, F_GETFL), fdfl = fcntl(fd, F_GETFD);
        std::printf("log %d %s%s%s%s\n", fd,
                    (fl & O_ACCMODE) == O_WRONLY ? "write-only" : "readable",
                    (fl & O_APPEND) ? " append" : "", (fl & O_NONBLOCK) ? " nonblocking" : "",
                    (fdfl & FD_CLOEXEC) ? " cloexec" : "");
        return 0;
    }
    return 2;
}

// SPDX-License-Identifier: MIT
// insremque-check [OPTIONS] [--] PROGRAM [ARGS...]
//
// Runs PROGRAM with insremque's checked insque and remque preloaded, so that
// a program that cannot be rebuilt has its queue operations checked.  It
// examines the program first and refuses, with one line and a status of its
// own, whatever preloading could not reach, so that it never runs a program
// unchecked in silence.  Then it sets the environment and replaces itself
// with the program: the exit status and every signal are the program's own,
// and the verdict and the summary come from the program's processes, which
// write them through the preloaded library.  It makes no temporary file.
#include "../src/environment.hpp"
#include "decisions.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" char **environ;

using namespace insremque::check;

namespace {

void usage(std::FILE *to) {
    std::fputs("Usage: insremque-check [OPTIONS] [--] PROGRAM [ARGS...]\n"
               "Run PROGRAM with insremque's checked insque and remque preloaded.\n"
               "\n"
               "  --keep-going   report every refused call, skip it with nothing written, and\n"
               "                 go on; at exit, each process writes a summary line\n"
               "  --log FILE     append the reports to FILE instead of standard error\n"
               "  --callers N    name up to N callers above a refused call's site "
               "(default " INSREMQUE_TEXT(
                   INSREMQUE_CALLERS_DEFAULT) ")\n"
                                              "  --error-exitcode N\n"
                                              "                 with --keep-going, exit N if any "
                                              "process refused a call\n"
                                              "  --trace-children=no\n"
                                              "                 leave the program's children "
                                              "unchecked where their environment\n"
                                              "                 lost the checked library\n"
                                              "  --help         show this help and exit\n"
                                              "  --version      show the version and exit\n"
                                              "\n"
                                              "Exit status: PROGRAM's own, or, when PROGRAM cannot "
                                              "be checked and is not\n"
                                              "run, one of 120-127; 2 for a usage error.  See "
                                              "insremque-check(1).\n",
               to);
}

[[noreturn]] void refuse(const verdict &v) {
    std::fprintf(stderr, "insremque-check: %s\n", v.message.c_str());
    std::exit(v.status);
}

// Moves `fd` to the highest free descriptor below the program's limit (at
// most 1023), as valgrind keeps its own, so that the program's own
// descriptors are numbered as they would be without the log; open across
// exec, for every process of the program.
int move_high(int fd) {
    struct rlimit rl;
    rlim_t top = 1024;
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < top) top = rl.rlim_cur;
    for (int n = static_cast<int>(top) - 1; n > fd; --n) {
        if (fcntl(n, F_GETFD) >= 0 || errno != EBADF) continue;
        if (dup2(fd, n) == n) {
            close(fd);
            fd = n;
        }
        break;
    }
    fcntl(fd, F_SETFD, 0);
    return fd;
}

// FD, moved high, as the library takes a file handed over: "FD:DEV:INO",
// the descriptor and the file that it must still be.
std::string hand_over(int fd) {
    fd = move_high(fd);
    struct stat st;
    fstat(fd, &st);
    return std::to_string(fd) + ":" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

std::string dirname_of(const std::string &path) {
    const auto slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

int main(int argc, char **argv) {
    // A closed standard error is reported by write's status, not by a
    // SIGPIPE that would kill the command; the program gets the disposition
    // that the command was given.
    struct sigaction pipe_action {};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &pipe_action);

    const arguments args = parse_arguments(argc, argv, std::getenv(INSREMQUE_ENV_LOG));
    if (args.help) {
        usage(stdout);
        return 0;
    }
    if (args.version) {
        std::printf("insremque-check (insremque) %s\n", INSREMQUE_VERSION_STRING);
        return 0;
    }
    if (!args.outcome) {
        if (!args.outcome.message.empty())
            std::fprintf(stderr, "insremque-check: %s\n", args.outcome.message.c_str());
        usage(stderr);
        return args.outcome.status;
    }
    const char *name = argv[args.program];
    const found program = find_program(name, std::getenv("PATH"));
    if (!program.outcome) refuse(program.outcome);
    const examined facts = examine(name, program.path);
    if (!facts.outcome) refuse(facts.outcome);
    for (const std::string &w : facts.warnings)
        std::fprintf(stderr, "insremque-check: %s\n", w.c_str());

    // The checked library, beside this program's real location (symlinks
    // resolved), through the loader's $LIB: 64-bit and 32-bit programs, and
    // their children of either class, each load their own class's library.
    // The one that counts calls wherever the summary may need the count:
    // with --keep-going, or the library's variable already in the
    // environment, whatever its value says.
    bool counting = args.keep_going;
    for (char **e = environ; *e != nullptr; ++e)
        counting = counting || std::strncmp(*e, INSREMQUE_ENV_KEEP_GOING "=",
                                            sizeof INSREMQUE_ENV_KEEP_GOING) == 0;
    char *self = realpath("/proc/self/exe", nullptr);
    if (self == nullptr)
        refuse(refusal(library_missing, "cannot find where insremque-check is installed"));
    const preload library =
        preload_entry(dirname_of(self) + "/" INSREMQUE_PRELOAD_FROM_BIN, facts.elf_class, counting);
    std::free(self);
    if (!library.outcome) refuse(library.outcome);

    std::vector<std::string> environment;
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string var = *e;
        // The command's own hand-over replaces whatever came in.
        if (var.rfind(INSREMQUE_ENV_LOG "=", 0) == 0 ||
            var.rfind(INSREMQUE_ENV_LOG_FD "=", 0) == 0 ||
            var.rfind(INSREMQUE_ENV_ERROR_EXITCODE "=", 0) == 0 ||
            var.rfind(INSREMQUE_ENV_RUN "=", 0) == 0 ||
            var.rfind(INSREMQUE_ENV_TRACE_CHILDREN "=", 0) == 0 ||
            (args.keep_going && var.rfind(INSREMQUE_ENV_KEEP_GOING "=", 0) == 0) ||
            (args.callers >= 0 && var.rfind(INSREMQUE_ENV_CALLERS "=", 0) == 0))
            continue;
        environment.push_back(var);
    }
    if (args.has_log) {
        const log_file log = open_log(args.log);
        if (!log.outcome) refuse(log.outcome);
        // (And the process that holds it for the run, for the processes
        // whose parents closed it.)
        environment.push_back(INSREMQUE_ENV_LOG_FD "=" + hand_over(log.fd) + ":" +
                              std::to_string(getpid()));
    }
    // The run's counts, shared by its processes: the first (this one, after
    // exec) reads them at exit.  Without them, --error-exitcode fails as an
    // exec without the resources would; any other run goes on without the
    // run's summary.
    const int counts = memfd_create("insremque-check-run", MFD_CLOEXEC);
    if (counts >= 0 && ftruncate(counts, sizeof(insremque_run_counts)) == 0) {
        environment.push_back(std::string(INSREMQUE_ENV_RUN "=") + std::to_string(getpid()) + ":" +
                              hand_over(counts));
    } else if (args.error_exitcode != 0) {
        refuse(refusal(not_executable,
                       std::string(name) + ": cannot run it: " + std::strerror(errno)));
    }
    if (args.error_exitcode != 0)
        environment.push_back(std::string(INSREMQUE_ENV_ERROR_EXITCODE "=") +
                              std::to_string(args.error_exitcode));
    environment.push_back(std::string(INSREMQUE_ENV_TRACE_CHILDREN "=") +
                          (args.trace_children ? "yes" : "no"));
    if (args.keep_going) environment.push_back(INSREMQUE_ENV_KEEP_GOING "=1");
    if (args.callers >= 0)
        environment.push_back(INSREMQUE_ENV_CALLERS "=" + std::to_string(args.callers));
    environment.push_back("LD_PRELOAD=" + preload_value(library.entry, environment));
    std::vector<char *> envp;
    for (std::string &var : environment) envp.push_back(&var[0]);
    envp.push_back(nullptr);

    sigaction(SIGPIPE, &pipe_action, nullptr);
    execve(program.path.c_str(), argv + args.program, envp.data());
    const int error = errno;
    sigaction(SIGPIPE, &ignore, nullptr);
    refuse(refusal(error == ENOENT ? not_found : not_executable,
                   std::string(name) + ": cannot run it: " + std::strerror(error)));
}

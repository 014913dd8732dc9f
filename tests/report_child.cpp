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

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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

// A double insert and a remque(nullptr), refused; the links unchanged.
int two_refusals() {
    Rec a{&a, &a}, b{nullptr, nullptr};
    insque(&b, &a); // a, b
    const Rec before_a = a, before_b = b;
    insque(&b, &a); // refused: b already follows a
    remque(nullptr);
    return std::memcmp(&a, &before_a, sizeof a) == 0 && std::memcmp(&b, &before_b, sizeof b) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2 || !insremque_test_own_symbols(insque, remque)) return 2;
    const std::string scenario = argv[1];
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
        const insremque_refusal r = {"insque", message.c_str(), nullptr, nullptr, nullptr};
        insremque_refused(&r);
        return 0;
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
    if (scenario == "descriptors") { // the log's descriptor, after many refusals
        const int before = open_descriptors();
        for (int i = 0; i < 100; ++i) remque(nullptr);
        std::printf("descriptors %d %d\n", before, open_descriptors());
        for (int fd = 3; fd < 64; ++fd) {
            char link[64], target[4096];
            std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
            const ssize_t n = readlink(link, target, sizeof target - 1);
            if (n <= 0) continue;
            target[n] = '\0';
            if (std::strstr(target, ".log") == nullptr) continue;
            const int fl = fcntl(fd, F_GETFL), fdfl = fcntl(fd, F_GETFD);
            std::printf("log %s%s%s%s\n", (fl & O_ACCMODE) == O_WRONLY ? "write-only" : "readable",
                        (fl & O_APPEND) ? " append" : "", (fl & O_NONBLOCK) ? " nonblocking" : "",
                        (fdfl & FD_CLOEXEC) ? " cloexec" : "");
        }
        return 0;
    }
    return 2;
}

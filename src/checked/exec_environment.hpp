// SPDX-License-Identifier: MIT
// Whether the process was started with --keep-going's variable, read where
// nothing else can be: while the loader binds a program's references at
// load (-z now, LD_BIND_NOW), before any constructor has run, before the C
// library has set `environ`, and maybe before this library's own
// relocations are done.  So: system calls made here, on the kernel's copy
// of the environment that exec was given; no function of another object,
// no address that a relocation writes, no stack protector, no sanitizer.
#ifndef INSREMQUE_SRC_CHECKED_EXEC_ENVIRONMENT_HPP
#define INSREMQUE_SRC_CHECKED_EXEC_ENVIRONMENT_HPP

#include "../environment.hpp"
#include "options.hpp"

#include <fcntl.h>
#include <sys/syscall.h>

#pragma GCC visibility push(hidden)
namespace insremque::internal {

// A system call of up to three arguments: its result, or -errno.
INSREMQUE_EARLY long early_syscall(long number, long a, long b, long c) noexcept {
    long result = number;
#if defined(__x86_64__)
    __asm__ volatile("syscall" : "+a"(result) : "D"(a), "S"(b), "d"(c) : "rcx", "r11", "memory");
#elif defined(__i386__)
    __asm__ volatile("int $0x80" : "+a"(result) : "b"(a), "c"(b), "d"(c) : "memory");
#endif
    return result;
}

// Where the environment that exec gave the process cannot be read (no
// /proc), neither answer is known.
enum class exec_keep_going { no, yes, unknown };

// What load_options() will find INSREMQUE_CHECK_KEEP_GOING to say, from the
// first of the variable's definitions, as it reads them.
INSREMQUE_EARLY exec_keep_going keep_going_at_exec() noexcept {
    const long fd = early_syscall(SYS_open, reinterpret_cast<long>("/proc/self/environ"),
                                  O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return exec_keep_going::unknown;
    const char *const name = INSREMQUE_ENV_KEEP_GOING "=";
    // `at`: how much of the name the current definition has matched, or
    // -1 where it is another variable's; once the name is all matched, the
    // value follows, kept with its NUL where that fits (any word does).
    long at = 0;
    char value[8];
    unsigned length = 0;
    bool found = false, done = false;
    char buffer[256];
    long got;
    while (!done &&
           (got = early_syscall(SYS_read, fd, reinterpret_cast<long>(buffer), sizeof buffer)) > 0) {
        for (long i = 0; i < got; ++i) {
            const char c = buffer[i];
            if (found) {
                if (length < sizeof value) value[length] = c;
                ++length;
                done = c == '\0';
                if (done) break;
            } else if (c == '\0') {
                at = 0;
            } else if (at >= 0 && name[at] == c) {
                found = name[++at] == '\0';
            } else {
                at = -1;
            }
        }
    }
    early_syscall(SYS_close, fd, 0, 0);
    if (!done && got < 0) return exec_keep_going::unknown;
    if (!done || length > sizeof value) return exec_keep_going::no; // absent, or no word
    return keep_going_value(value) == keep_going_word::yes ? exec_keep_going::yes
                                                           : exec_keep_going::no;
}

} // namespace insremque::internal
#pragma GCC visibility pop

#endif

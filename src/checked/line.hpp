// SPDX-License-Identifier: MIT
// One report line, built in place and written with one write(2).
//
// The report path may run in a signal handler (a program may call remque
// from one), so everything on it is async-signal-safe: lines are built
// without stdio or allocation, and errno is left as the program had it.
#ifndef INSREMQUE_SRC_CHECKED_LINE_HPP
#define INSREMQUE_SRC_CHECKED_LINE_HPP

#include "../attributes.hpp"
#include "system.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace insremque::internal {

// Too long a line is cut, never overrun, and ends in "..." to say so.
struct line {
    char text[320];
    std::size_t size = 0;
    bool cut = false;

    // Every line that the report writes begins with its process's ID, as
    // valgrind's do, so that the lines of processes that share a log can
    // be told apart.
    line &add_pid() noexcept {
        add("=="), add(static_cast<unsigned long>(sys::getpid())), add("== ");
        return *this;
    }

    void add(const char *s) noexcept {
        while (*s != '\0' && size + 1 < sizeof text) text[size++] = *s++;
        text[size] = '\0';
        cut = cut || *s != '\0';
    }
    // Text from outside (a program's name, a helper's line), with every
    // control character written as '?', so that it can neither end the
    // line nor forge another.  `keep` (less than a line): the room to
    // leave for what follows (a verdict's ending words).  Text that does
    // not fit gives up its end, with "..." in its place, rather than the
    // line's.
    void add_printable(const char *s, std::size_t keep = 0) noexcept {
        // (What a line holds before its newline.)
        const std::size_t end = sizeof text - 2 - keep;
        for (; *s != '\0' && size < end; ++s) {
            const auto c = static_cast<unsigned char>(*s);
            text[size++] = c < 0x20 || c == 0x7f ? '?' : *s;
        }
        text[size] = '\0';
        if (*s != '\0') {
            size = end - 3;
            add("...");
        }
    }
    // As printf's %p writes it: (nil), or 0x and the hexadecimal digits.
    void add(const void *p) noexcept {
        if (p == nullptr) {
            add("(nil)");
            return;
        }
        add_hex(reinterpret_cast<std::uintptr_t>(p));
    }
    void add_hex(std::uintptr_t v) noexcept {
        char digits[2 * sizeof v + 3];
        digits[0] = '0', digits[1] = 'x';
        int n = 0;
        std::uintptr_t w = v;
        do ++n, w >>= 4;
        while (w != 0);
        for (int i = n - 1; i >= 0; --i, v >>= 4) digits[2 + i] = "0123456789abcdef"[v & 0xf];
        digits[2 + n] = '\0';
        add(static_cast<const char *>(digits));
    }
    void add(unsigned long n) noexcept {
        char digits[24];
        int i = sizeof digits - 1;
        digits[i] = '\0';
        do {
            digits[--i] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n != 0);
        add(static_cast<const char *>(digits + i));
    }
};

// Writes the line as it stands with one write(2), again if a signal
// interrupts it before it writes anything; false if it could not.
inline bool send(int fd, const line &l) noexcept { return sys::write_whole(fd, l.text, l.size); }

// Ends the line with its newline (a full line gives up its last byte for
// it) and writes it to `fd`.
inline bool write_line(int fd, line &l) noexcept {
    if (l.size == sizeof l.text - 1) --l.size;
    if (l.cut) l.text[l.size - 3] = l.text[l.size - 2] = l.text[l.size - 1] = '.';
    l.text[l.size++] = '\n';
    return send(fd, l);
}

// strcmp(a, b) == 0, without the C library's function, whose checked
// builds may not be async-signal-safe.
INSREMQUE_EARLY bool same(const char *a, const char *b) noexcept {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

// Keeps errno as the interrupted program had it, across a report.
struct saved_errno {
    int value = errno;
    ~saved_errno() { errno = value; }
};

} // namespace insremque::internal

#endif

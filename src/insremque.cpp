// SPDX-License-Identifier: MIT
// insque() and remque() with C linkage, for callers' own record types.
//
// Built three ways from this one unit: plain, profiled (the compiler's -pg
// entry hook, nothing in this code), and checked (INSREMQUE_CHECKED=1),
// which refuses calls that would corrupt a queue before writing anything.
#include <insremque.h>
#include <insremque/steps.hpp>

#include <cstddef>
#include <cstdint>

#ifndef INSREMQUE_CHECKED
#define INSREMQUE_CHECKED 0
#endif
#if INSREMQUE_CHECKED
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

extern "C" char **environ;
#endif

namespace {

// Callers link records of their own types, so the link words are reached
// as raw bytes: a typed access through queue_element would break the
// aliasing rules for those records, and a caller built with link-time
// optimisation could then be miscompiled.  Each copy is one move.  The
// compiler's builtin is named directly so that a fortified build (whose
// memcpy checks object sizes) compiles the same moves, and so that no build,
// unoptimised ones included, calls the C library for them.
struct raw_links {
    static constexpr std::size_t fwd = offsetof(queue_element, forward);
    static constexpr std::size_t bwd = offsetof(queue_element, backward);

    static INSREMQUE_INLINE void *load(const void *element, std::size_t offset) noexcept {
        void *value;
        __builtin_memcpy(&value, static_cast<const unsigned char *>(element) + offset, sizeof value);
        return value;
    }
    static INSREMQUE_INLINE void store(void *element, std::size_t offset, void *value) noexcept {
        __builtin_memcpy(static_cast<unsigned char *>(element) + offset, &value, sizeof value);
    }
    static INSREMQUE_INLINE void *forward(void *e) noexcept { return load(e, fwd); }
    static INSREMQUE_INLINE void *backward(void *e) noexcept { return load(e, bwd); }
    static INSREMQUE_INLINE void set_forward(void *e, void *v) noexcept { store(e, fwd, v); }
    static INSREMQUE_INLINE void set_backward(void *e, void *v) noexcept { store(e, bwd, v); }
    // Both links at once (a null pointer is all zero bits on every target
    // of this library).  Being a different operation from the two link
    // writes at the end of insque, it is not merged with them into one
    // shared tail, which would cost the common path a register and moves.
    // Unoptimised builds would call memset for it, so they write the two
    // links one by one.
    static INSREMQUE_INLINE void clear(void *e) noexcept {
#ifdef __OPTIMIZE__
        __builtin_memset(e, 0, sizeof(queue_element));
#else
        store(e, fwd, nullptr);
        store(e, bwd, nullptr);
#endif
    }
};

static_assert(offsetof(queue_element, backward) == sizeof(void *),
              "the backward link follows the forward link directly");

#if INSREMQUE_CHECKED
using insremque::detail::refusal;

// The report path may run in a signal handler (a program may call remque
// from one), so everything on it is async-signal-safe: the line is built
// here, without stdio or allocation, and written with one write(2).

// One report line, built in place; too long a line is cut, never overrun.
struct line {
    char text[320];
    std::size_t size = 0;

    void add(const char *s) noexcept {
        // The bound only guards: no message comes near it.
        while (*s != '\0' && size + 1 < sizeof text) text[size++] = *s++; // GCOVR_EXCL_BR_LINE
        text[size] = '\0';
    }
    // As printf's %p writes it: (nil), or 0x and the hexadecimal digits.
    void add(const void *p) noexcept {
        if (p == nullptr) {
            add("(nil)");
            return;
        }
        char digits[2 * sizeof(void *) + 3] = "0x";
        auto v = reinterpret_cast<std::uintptr_t>(p);
        int n = 0;
        for (std::uintptr_t w = v; w != 0; w >>= 4) ++n;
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

// Describes a refused call and hands it to insremque_refused().  Out of
// line and cold, so the checked fast path stays a few compares.  It reads
// links again only to name them in the message; it writes nothing.
__attribute__((cold, noinline)) void refuse(const char *op, refusal why, void *element,
                                            void *pred) noexcept {
    line m;
    m.add(op);
    switch (why) {
    case refusal::insert_self:
        m.add(": double insert: element "), m.add(element), m.add(" is the predecessor itself");
        break;
    case refusal::insert_successor:
        m.add(": double insert: element "), m.add(element);
        m.add(" already follows predecessor "), m.add(pred);
        break;
    case refusal::insert_predecessor:
        m.add(": double insert: element "), m.add(element);
        m.add(" already precedes predecessor "), m.add(pred);
        break;
    case refusal::insert_corrupt: {
        void *succ = raw_links::forward(pred);
        m.add(": corrupted queue: successor "), m.add(succ), m.add(" of predecessor ");
        m.add(pred), m.add(" links back to "), m.add(raw_links::backward(succ));
        m.add(", not to the predecessor");
        break;
    }
    case refusal::unlink_successor: {
        void *succ = raw_links::forward(element);
        m.add(": corrupted queue: successor "), m.add(succ), m.add(" of element ");
        m.add(element), m.add(" links back to "), m.add(raw_links::backward(succ));
        m.add(", not to the element");
        break;
    }
    case refusal::unlink_predecessor: {
        void *prev = raw_links::backward(element);
        m.add(": corrupted queue: predecessor "), m.add(prev), m.add(" of element ");
        m.add(element), m.add(" links forward to "), m.add(raw_links::forward(prev));
        m.add(", not to the element");
        break;
    }
    default: // refusal::null_element
        m.add(": null element");
        break;
    }
    const insremque_refusal r = {op, m.text, element, pred};
    insremque_refused(&r);
}

// The options of the library's own report, from the environment, read only
// when a call is refused (a plain scan of environ: getenv is not
// async-signal-safe):
//   INSREMQUE_CHECK_KEEP_GOING  non-empty: report, skip the call, go on
//   INSREMQUE_CHECK_LOG         a file to append the reports to
//   INSREMQUE_CHECK_ABORTED     a file to create before aborting, for
//                               insremque-check to tell a refusal's abort
//                               from any other
const char *option(const char *name) noexcept {
    // environ is null only after clearenv().
    for (char **e = environ; e != nullptr && *e != nullptr; ++e) { // GCOVR_EXCL_BR_LINE
        const char *n = name, *v = *e;
        while (*n != '\0' && *n == *v) ++n, ++v;
        if (*n == '\0' && *v == '=') return v[1] != '\0' ? v + 1 : nullptr;
    }
    return nullptr;
}

// Writes one line, newline included, with one write(2): to the log file if
// one is named and can be opened, else to standard error.
void write_line(line &l) noexcept {
    // A full line (none is) would give up its last byte.
    if (l.size == sizeof l.text - 1) --l.size; // GCOVR_EXCL_BR_LINE
    l.text[l.size++] = '\n';
    int fd = 2;
    if (const char *log = option("INSREMQUE_CHECK_LOG")) {
        const int opened = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (opened >= 0) fd = opened;
    }
    // Again if a signal interrupts it before it writes anything.
    while (write(fd, l.text, l.size) < 0 && errno == EINTR) { // GCOVR_EXCL_BR_LINE
    }
    if (fd != 2) close(fd);
}

// Refusals that the library's own report let pass, for the summary at exit.
unsigned long passed_refusals;

// At exit, a program that went on after refusals says how many there were.
__attribute__((destructor)) void summarise() noexcept {
    const unsigned long n = __atomic_load_n(&passed_refusals, __ATOMIC_RELAXED);
    if (n == 0) return;
    line l;
    l.add("insremque: refused calls in process "), l.add(static_cast<unsigned long>(getpid()));
    l.add(": "), l.add(n);
    write_line(l);
}
#endif

} // namespace

// The entry points hold no buffer that a stack protector could guard, yet
// -fstack-protector-all would give each a canary and its check on every call.
#if defined(__has_attribute)
#if __has_attribute(__no_stack_protector__)
#define INSREMQUE_ENTRY __attribute__((__no_stack_protector__))
#endif
#endif
#ifndef INSREMQUE_ENTRY
#define INSREMQUE_ENTRY
#endif

#if INSREMQUE_CHECKED
// The default report: one line on standard error (or the log), then abort,
// unless INSREMQUE_CHECK_KEEP_GOING asks to go on.  Weak, so that a
// definition in one of the program's own object files replaces it at link
// time; one in a library the program links does not, since this one already
// satisfies the reference.  Async-signal-safe.
extern "C" __attribute__((weak)) void insremque_refused(const insremque_refusal *r) {
    line l;
    l.add(r->message);
    write_line(l);
    // What follows the test runs only in processes that abort (death tests,
    // insremque-check's), which write no coverage data.
    if (option("INSREMQUE_CHECK_KEEP_GOING") != nullptr) { // GCOVR_EXCL_BR_LINE
        __atomic_fetch_add(&passed_refusals, 1UL, __ATOMIC_RELAXED);
        return;
    }
    // GCOVR_EXCL_START
    if (const char *mark = option("INSREMQUE_CHECK_ABORTED")) {
        const int fd = open(mark, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) close(fd);
    }
    std::abort();
    // GCOVR_EXCL_STOP
}
#endif

extern "C" INSREMQUE_ENTRY void insque(void *element, void *pred) noexcept {
#if INSREMQUE_CHECKED
    const refusal why = insremque::detail::check_insert<raw_links, void *>(element, pred);
    if (why != refusal::none) {
        refuse("insque", why, element, pred);
        return;
    }
#endif
    insremque::detail::insert_after<raw_links, void *>(element, pred);
}

extern "C" INSREMQUE_ENTRY void remque(void *element) noexcept {
#if INSREMQUE_CHECKED
    const refusal why = insremque::detail::check_unlink<raw_links, void *>(element);
    if (why != refusal::none) {
        refuse("remque", why, element, nullptr);
        return;
    }
#endif
    insremque::detail::unlink<raw_links, void *>(element);
}

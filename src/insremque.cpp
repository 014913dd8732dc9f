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
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" char **environ;
#endif

// The preloaded build, which insremque-check runs programs with, also counts
// the calls that it checks and names the process that a refusal aborts.
#ifndef INSREMQUE_PRELOAD
#define INSREMQUE_PRELOAD 0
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
        __builtin_memcpy(&value, static_cast<const unsigned char *>(element) + offset,
                         sizeof value);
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

// refuse()'s arguments in registers on 32-bit x86 too, where the stack
// would hold more of them than insque's own, which rules out a tail jump.
#if defined(__i386__)
#define INSREMQUE_REFUSE __attribute__((cold, noinline, regparm(3)))
#else
#define INSREMQUE_REFUSE __attribute__((cold, noinline))
#endif
// The refused call's return address, passed where the compiler would not
// make the refusal a tail jump (unoptimised builds, the sanitizers' exit
// hooks, clang on 32-bit x86); elsewhere passing it would cost the common
// path, and the tail jump leaves it to refuse().
#if defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) &&    \
    !(defined(__clang__) && defined(__i386__))
#define INSREMQUE_CALLER nullptr
#else
#define INSREMQUE_CALLER __builtin_return_address(0)
#endif

// The report path may run in a signal handler (a program may call remque
// from one), so everything on it is async-signal-safe: the line is built
// here, without stdio or allocation, written with one write(2), and errno
// is left as the program had it.

// One report line, built in place; too long a line is cut, never overrun.
struct line {
    char text[320];
    std::size_t size = 0;

    void add(const char *s) noexcept {
        while (*s != '\0' && size + 1 < sizeof text) text[size++] = *s++;
        text[size] = '\0';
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

// Keeps errno as the interrupted program had it, across a report.
struct saved_errno {
    int value = errno;
    ~saved_errno() { errno = value; }
};

// The options, read once when the library is loaded (when a program that
// links the archive starts, or when the loader preloads the shared build):
// a program that edits or clears its environment later changes nothing,
// and the report path reads no environment.
//   INSREMQUE_CHECK_KEEP_GOING  1, yes or true: report, skip the call, go on;
//                               0, no, false or empty: abort (the default)
//   INSREMQUE_CHECK_LOG         a file to append the reports to
struct options {
    bool keep_going = false;
    int log = -1; // -1: standard error
    // What the log was when it was opened: a program may close it and open
    // another file under the same number, which must not get the reports.
    dev_t log_dev = 0;
    ino_t log_ino = 0;
#if INSREMQUE_PRELOAD
    const char *program = "";
#endif
};
options opts;

// Refusals that the library's own report let pass, and (preloaded build)
// the calls checked, for the summary at exit.
unsigned long passed_refusals;
#if INSREMQUE_PRELOAD
unsigned long checked_calls;
#endif

const char *option(const char *name) noexcept {
    for (char **e = environ; e != nullptr && *e != nullptr; ++e) { // GCOVR_EXCL_BR_LINE
        const char *n = name, *v = *e;
        while (*n != '\0' && *n == *v) ++n, ++v;
        if (*n == '\0' && *v == '=') return v + 1;
    }
    return nullptr;
}

bool same(const char *a, const char *b) noexcept {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

// Writes one line, newline included, with one write(2), to `fd`.
void write_line(int fd, line &l) noexcept {
    // A full line gives up its last byte for the newline.
    if (l.size == sizeof l.text - 1) --l.size;
    l.text[l.size++] = '\n';
    // Again if a signal interrupts it before it writes anything.
    while (write(fd, l.text, l.size) < 0 && errno == EINTR) { // GCOVR_EXCL_BR_LINE
    }
}

// The log while it is the file that was opened, else standard error.
int report_fd() noexcept {
    struct stat st;
    if (opts.log >= 0 && fstat(opts.log, &st) == 0 && st.st_dev == opts.log_dev &&
        st.st_ino == opts.log_ino)
        return opts.log;
    return 2;
}

void warn(const char *what, const char *value, const char *consequence) noexcept {
    line l;
    l.add("insremque: "), l.add(what), l.add(value), l.add(consequence);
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

void reset_counts() noexcept {
    passed_refusals = 0;
#if INSREMQUE_PRELOAD
    checked_calls = 0;
#endif
}

void summarise() noexcept;

__attribute__((constructor)) void load() noexcept {
    if (const char *v = option("INSREMQUE_CHECK_KEEP_GOING")) {
        if (same(v, "1") || same(v, "yes") || same(v, "true")) {
            opts.keep_going = true;
        } else if (!same(v, "") && !same(v, "0") && !same(v, "no") && !same(v, "false")) {
            warn("INSREMQUE_CHECK_KEEP_GOING=", v,
                 " is not 1, yes, true, 0, no or false: refused calls abort");
        }
    }
    if (const char *log = option("INSREMQUE_CHECK_LOG")) {
        if (*log != '\0') open_log(log);
    }
#if INSREMQUE_PRELOAD
    opts.program = program_invocation_name;
#endif
    // A child after fork counts its own calls from zero.
    pthread_atfork(nullptr, nullptr, reset_counts);
    at_quick_exit(summarise);
}

// At exit, a process that went on after refusals says how many there were;
// under insremque-check, every process that made checked calls does.
__attribute__((destructor)) void summarise() noexcept {
    const saved_errno keep;
    const unsigned long refused = __atomic_load_n(&passed_refusals, __ATOMIC_RELAXED);
    line l;
#if INSREMQUE_PRELOAD
    const unsigned long checked = __atomic_load_n(&checked_calls, __ATOMIC_RELAXED);
    if (opts.keep_going && checked != 0) {
        l.add("insremque-check: process "), l.add(static_cast<unsigned long>(getpid()));
        l.add(": "), l.add(checked), l.add(checked == 1 ? " call checked, " : " calls checked, ");
        l.add(refused), l.add(" refused");
        write_line(report_fd(), l);
    }
#else
    if (refused != 0) {
        l.add("insremque: refused calls in process "), l.add(static_cast<unsigned long>(getpid()));
        l.add(": "), l.add(refused);
        write_line(report_fd(), l);
    }
#endif
    reset_counts(); // once only, should quick_exit and exit both come
}

// Names the mapped object that holds `address` and the offset that
// `addr2line -e OBJECT OFFSET` takes: from the object's start for a shared
// object or a position-independent program, the address itself for a
// program linked at a fixed address.  /proc/self/maps is read with read(2)
// alone: dladdr() takes the loader's lock, which a refusal made in a signal
// handler may have interrupted.  Adds nothing where it cannot tell.
void add_object(line &l, std::uintptr_t address) noexcept {
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return; // GCOVR_EXCL_LINE: no /proc
    char chunk[512], text[1024];
    std::size_t used = 0, at = 0, got = 0;
    std::uintptr_t base = 0;
    char base_path[sizeof text];
    base_path[0] = '\0';
    for (;;) {
        if (at == got) {
            const ssize_t n = read(fd, chunk, sizeof chunk);
            if (n <= 0) break;
            at = 0, got = static_cast<std::size_t>(n);
        }
        const char c = chunk[at++];
        if (c != '\n') {
            if (used + 1 < sizeof text) text[used++] = c; // GCOVR_EXCL_BR_LINE: no path is as long
            continue;
        }
        text[used] = '\0';
        used = 0;
        // start-end perms offset dev inode path, as the kernel writes them
        // (so the parsing's branches for other text are left uncovered).
        std::uintptr_t field[3];
        field[0] = field[1] = field[2] = 0; // not an initialiser: clang -O0 calls memset
        const char *p = text, *perms = nullptr;
        for (int i = 0; i < 3; ++i) {
            for (;; ++p) {
                const char d = *p;
                // GCOVR_EXCL_BR_START
                const int v = d >= '0' && d <= '9'   ? d - '0'
                              : d >= 'a' && d <= 'f' ? d - 'a' + 10
                                                     : -1;
                // GCOVR_EXCL_BR_STOP
                if (v < 0) break;
                field[i] = field[i] << 4 | static_cast<std::uintptr_t>(v);
            }
            if (*p != '\0') ++p; // GCOVR_EXCL_BR_LINE: the '-' or the space
            if (i == 1) {
                perms = p;
                while (*p != ' ' && *p != '\0') ++p; // GCOVR_EXCL_BR_LINE
                if (*p != '\0') ++p;                 // GCOVR_EXCL_BR_LINE
            }
        }
        // GCOVR_EXCL_BR_START
        for (int spaces = 0; *p != '\0' && (spaces < 2 || *p == ' '); ++p) spaces += *p == ' ';
        // GCOVR_EXCL_BR_STOP
        if (*p != '/') continue;                // anonymous, or [stack] and the like
        if (field[2] == 0 && perms[0] == 'r') { // GCOVR_EXCL_BR_LINE: unreadable starts
            base = field[0];
            std::size_t i = 0;
            for (; p[i] != '\0'; ++i) base_path[i] = p[i];
            base_path[i] = '\0';
        }
        // (A mapping of an object follows the start of that object.)
        if (address >= field[0] && address < field[1] && same(p, base_path)) { // GCOVR_EXCL_BR_LINE
            const auto *header = reinterpret_cast<const unsigned char *>(base);
            // ET_EXEC; GCOVR_EXCL_BR_START
            const bool fixed = header[0] == 0x7f && header[1] == 'E' && header[16] == 2;
            // GCOVR_EXCL_BR_STOP
            l.add(", "), l.add(static_cast<const char *>(base_path)), l.add("+");
            // (Tested through the preloaded build: the tests' programs here
            // are position-independent.)
            l.add_hex(fixed ? address : address - base); // GCOVR_EXCL_BR_LINE
            break;
        }
    }
    close(fd);
}

// The operation and the reason for refuse(), in one number.
constexpr unsigned refusal_code(unsigned operation, refusal why) noexcept {
    return operation << 8 | static_cast<unsigned>(why);
}

// Describes a refused call and hands it to insremque_refused().  Out of
// line and cold, and reached by a tail jump, so that the checked fast path
// stays a few compares and pays nothing to name the call site: the jump
// leaves the refused call's return address as this function's own (and
// where link-time optimisation inlines insque into its caller, the call
// here is the caller's own).  Builds where the compiler would not make the
// jump pass the address as `caller` (see INSREMQUE_CALLER); the tests check
// the call site in every configuration.  It reads links again only to name
// them in the message; it writes nothing.
//
// The operation and the reason come as one number, `code` (see refusal_code),
// not as the operation's name: forming the name's address would cost 32-bit
// x86 the set-up of its GOT pointer on the common path, and a fifth
// argument would not fit remque's own argument area there, which rules out
// the tail jump.
INSREMQUE_REFUSE void refuse(unsigned code, void *element, void *pred, void *caller) noexcept {
    if (caller == nullptr) caller = __builtin_return_address(0); // GCOVR_EXCL_BR_LINE
    const char *const name = code >> 8 == INSREMQUE_REMQUE ? "remque" : "insque";
    const auto why = static_cast<refusal>(code & 0xff);
    line m;
    m.add(name);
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
    const insremque_refusal r = {name,
                                 m.text,
                                 element,
                                 pred,
                                 caller,
                                 static_cast<insremque_operation>(code >> 8),
                                 static_cast<insremque_reason>(why)};
    insremque_refused(&r);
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
// The default report: one line on standard error (or the log) that names
// the call site, then abort, unless INSREMQUE_CHECK_KEEP_GOING asked to go
// on.  Weak, so that a definition in one of the program's own object files
// replaces it at link time; one in a library the program links does not,
// since this one already satisfies the reference.  Async-signal-safe.
extern "C" __attribute__((weak)) void insremque_refused(const insremque_refusal *r) noexcept {
    const saved_errno keep;
    line l;
    l.add(r->message);
    if (r->caller != nullptr) {
        l.add(" (called from "), l.add(r->caller);
        add_object(l, reinterpret_cast<std::uintptr_t>(r->caller));
        l.add(")");
    }
    const int fd = report_fd();
    write_line(fd, l);
    if (opts.keep_going) { // GCOVR_EXCL_BR_LINE: processes that abort write no coverage data
        __atomic_fetch_add(&passed_refusals, 1UL, __ATOMIC_RELAXED);
        return;
    }
    // GCOVR_EXCL_START: processes that abort write no coverage data
#if INSREMQUE_PRELOAD
    // The verdict comes from the process itself, so it is true of whichever
    // process of the program's it was, and needs no one waiting to tell.
    line v;
    v.add("insremque-check: process "), v.add(static_cast<unsigned long>(getpid()));
    v.add(" ("), v.add(opts.program), v.add(") aborted on a refused call");
    if (fd != 2) write_line(fd, v);
    write_line(2, v);
#endif
    std::abort();
    // GCOVR_EXCL_STOP
}
#endif

#if INSREMQUE_CHECKED && !INSREMQUE_PRELOAD
// For checks made inline in the caller (the typed interface's checked
// operations): the same report, from the refused call's own site, which is
// this function's return address.
extern "C" __attribute__((cold, noinline)) void
insremque_report_refusal(insremque_operation operation, insremque_reason reason, void *element,
                         void *pred) noexcept {
    refuse(refusal_code(static_cast<unsigned>(operation), static_cast<refusal>(reason)), element,
           pred, __builtin_return_address(0));
}
#endif

extern "C" INSREMQUE_ENTRY void insque(void *element, void *pred) noexcept {
#if INSREMQUE_CHECKED
#if INSREMQUE_PRELOAD
    __atomic_fetch_add(&checked_calls, 1UL, __ATOMIC_RELAXED);
#endif
    const refusal why = insremque::detail::check_insert<raw_links, void *>(element, pred);
    if (why != refusal::none) {
        return refuse(refusal_code(INSREMQUE_INSQUE, why), element, pred, INSREMQUE_CALLER);
    }
#endif
    insremque::detail::insert_after<raw_links, void *>(element, pred);
}

extern "C" INSREMQUE_ENTRY void remque(void *element) noexcept {
#if INSREMQUE_CHECKED
#if INSREMQUE_PRELOAD
    __atomic_fetch_add(&checked_calls, 1UL, __ATOMIC_RELAXED);
#endif
    const refusal why = insremque::detail::check_unlink<raw_links, void *>(element);
    if (why != refusal::none) {
        return refuse(refusal_code(INSREMQUE_REMQUE, why), element, nullptr, INSREMQUE_CALLER);
    }
#endif
    insremque::detail::unlink<raw_links, void *>(element);
}

// SPDX-License-Identifier: MIT
// What a child will run, as the kernel reads it, and whether preloading
// reaches it there.  tools/examine.cpp and tools/preload.cpp decide the
// same for the command's own program, with messages and allocations; this
// is the least that the exec wrappers need, by system calls alone, since
// they may run in a vfork child or in a signal handler.  A test holds the
// two to the same tables.
#ifndef INSREMQUE_SRC_CHECKED_CHILD_PROGRAM_HPP
#define INSREMQUE_SRC_CHECKED_CHILD_PROGRAM_HPP

#include "system.hpp"

#include <cstddef>
#include <cstdint>

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>

#pragma GCC visibility push(hidden)
namespace insremque::internal {

// What preloading makes of the program.
enum class child_verdict : unsigned char {
    dynamic, // a dynamic x86 program of the GNU C library's loader: checked
             // where a checked library of its class is installed
    fails,   // what exec will refuse, or what cannot be read to tell
    statically_linked,
    other_loader,
    x32,
    not_x86,
    // The kernel runs it with AT_SECURE, where the loader ignores LD_PRELOAD:
    ids_differ, // the caller's effective IDs are not its real ones
    setuid,
    setgid,
    capabilities,
};

// The examination's memory, which the caller provides (the exec wrappers
// map it), so that it costs a signal handler's stack nothing.
struct child_scratch {
    char head[256];        // a file's first bytes: the #! line, the ELF header
    char interpreter[256]; // the last #! interpreter on the way, "" for none
    unsigned char headers[8 * sizeof(Elf64_Phdr)];
};

struct child_program {
    child_verdict verdict = child_verdict::fails;
    int elf_class = 0;       // where it is a dynamic program
    bool via_script = false; // through #! lines: scratch.interpreter names it
};

namespace child {

struct status {
    unsigned mode = 0, uid = 0, gid = 0;
    std::uint64_t size = 0;
};

// The caller's user and group IDs, real and effective.
struct ids {
    unsigned uid, euid, gid, egid;
};
inline ids own_ids() noexcept {
#if defined(__x86_64__)
    return {static_cast<unsigned>(sys::call(SYS_getuid)),
            static_cast<unsigned>(sys::call(SYS_geteuid)),
            static_cast<unsigned>(sys::call(SYS_getgid)),
            static_cast<unsigned>(sys::call(SYS_getegid))};
#else
    return {static_cast<unsigned>(sys::call(SYS_getuid32)),
            static_cast<unsigned>(sys::call(SYS_geteuid32)),
            static_cast<unsigned>(sys::call(SYS_getgid32)),
            static_cast<unsigned>(sys::call(SYS_getegid32))};
#endif
}

template <class Stat>
bool status_of(long result, const Stat &st, status &out) noexcept {
    if (result != 0) return false;
    out.mode = st.st_mode, out.uid = st.st_uid, out.gid = st.st_gid;
    out.size = static_cast<std::uint64_t>(st.st_size);
    return true;
}
inline bool stat_path(const char *path, status &out) noexcept {
#if defined(__x86_64__)
    struct stat st;
    return status_of(sys::call(SYS_newfstatat, -100 /* AT_FDCWD */, sys::arg(path), sys::arg(&st)),
                     st, out);
#else
    struct stat64 st;
    return status_of(sys::call(SYS_fstatat64, -100 /* AT_FDCWD */, sys::arg(path), sys::arg(&st)),
                     st, out);
#endif
}
inline bool stat_fd(int fd, status &out) noexcept {
#if defined(__x86_64__)
    struct stat st;
    return status_of(sys::call(SYS_fstat, fd, sys::arg(&st)), st, out);
#else
    struct stat64 st;
    return status_of(sys::call(SYS_fstat64, fd, sys::arg(&st)), st, out);
#endif
}

// Exactly `n` bytes at `offset`, all before the file's end, or false.
inline bool read_at(int fd, const status &st, std::uint64_t offset, void *out,
                    std::size_t n) noexcept {
    if (offset > st.size || n > st.size - offset) return false;
#if defined(__x86_64__)
    const long got =
        sys::call(SYS_pread64, fd, sys::arg(out), sys::arg(n), static_cast<long>(offset));
#else
    const long got =
        sys::call5(SYS_pread64, fd, sys::arg(out), sys::arg(n),
                   static_cast<long>(offset & 0xffffffffu), static_cast<long>(offset >> 32));
#endif
    return got == static_cast<long>(n);
}

// A little-endian field of `size` bytes at `at`, read byte by byte (a
// copy into the header's struct could become a call of memcpy).
inline std::uint64_t field(const void *from, std::size_t at, std::size_t size) noexcept {
    const auto *p = static_cast<const unsigned char *>(from) + at;
    std::uint64_t v = 0;
    for (std::size_t i = size; i-- > 0;) v = v << 8 | p[i];
    return v;
}
#define INSREMQUE_FIELD(from, is64, type, member)                                                  \
    ((is64) ? insremque::internal::child::field(from, offsetof(Elf64_##type, member),              \
                                                sizeof(Elf64_##type::member))                      \
            : insremque::internal::child::field(from, offsetof(Elf32_##type, member),              \
                                                sizeof(Elf32_##type::member)))

// One byte zeroed, in a loop that the compiler would otherwise make a call
// of memset.
inline void clear(char &c) noexcept {
    c = '\0';
    __asm__("" ::"m"(c));
}

inline bool spacetab(char c) noexcept { return c == ' ' || c == '\t'; }

// The interpreter that a #! line names, as Linux's binfmt_script reads the
// first 256 bytes (zero beyond the file's end), into `to`; false where the
// kernel would run none (no name, or a line longer than it reads).
inline bool script_interpreter(const char (&buf)[256], char (&to)[256]) noexcept {
    const char *const last = buf + sizeof buf - 1;
    auto non_spacetab = [](const char *p, const char *end) -> const char * {
        for (; p <= end; ++p)
            if (!spacetab(*p)) return p;
        return nullptr;
    };
    auto terminator = [](const char *p, const char *end) -> const char * {
        for (; p <= end; ++p)
            if (spacetab(*p) || *p == '\0') return p;
        return nullptr;
    };
    const char *end = nullptr; // the kernel's strnchr stops at a NUL
    for (const char *p = buf; p <= last && *p != '\0'; ++p)
        if (*p == '\n') {
            end = p;
            break;
        }
    if (end == nullptr) {
        const char *p = non_spacetab(buf + 2, last);
        if (p == nullptr || terminator(p, last) == nullptr) return false;
        end = last;
    }
    const char *name = non_spacetab(buf + 2, end);
    if (name == end) return false;
    const char *stop = terminator(name, end);
    if (stop == nullptr) stop = end;
    std::size_t n = 0;
    // (Up to a NUL too, which keeps the loop from becoming memcpy.)
    for (const char *p = name; p < stop && *p != '\0'; ++p) to[n++] = *p;
    to[n] = '\0';
    return n != 0;
}

// Whether the first PT_INTERP (the kernel's), of 2 to 4096 bytes that end
// in a NUL and name a file, names the GNU C library's loader: a file name
// that begins with "ld-linux".
inline child_verdict loader_verdict(int fd, const status &st, std::uint64_t offset,
                                    std::uint64_t size, child_scratch &s) noexcept {
    char last = 1;
    if (size < 2 || size > 4096 || !read_at(fd, st, offset + size - 1, &last, 1) || last != '\0')
        return child_verdict::fails;
    char name[8];
    std::size_t kept = 0;
    bool ended = false;
    for (std::uint64_t done = 0; !ended && done < size;) {
        const std::size_t piece =
            size - done < sizeof s.head ? static_cast<std::size_t>(size - done) : sizeof s.head;
        if (!read_at(fd, st, offset + done, s.head, piece)) return child_verdict::fails;
        for (std::size_t i = 0; !ended && i < piece; ++i) {
            const char c = s.head[i];
            if (c == '\0') {
                if (done + i == 0) return child_verdict::fails; // an empty name
                ended = true;
            } else if (c == '/') {
                kept = 0;
            } else if (kept < sizeof name) {
                name[kept++] = c;
            }
        }
        done += piece;
    }
    const char *want = "ld-linux";
    if (kept < sizeof name) return child_verdict::other_loader;
    for (std::size_t i = 0; i < sizeof name; ++i)
        if (name[i] != want[i]) return child_verdict::other_loader;
    return child_verdict::dynamic;
}

// The ELF program's verdict: its machine, its loader, none for a static
// one (as examine.cpp's examine_elf decides).
inline child_verdict elf_verdict(int fd, const status &st, int elf_class,
                                 child_scratch &s) noexcept {
    const bool is64 = elf_class == ELFCLASS64;
    const std::size_t phdr = is64 ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr);
    if (st.size < (is64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr))) return child_verdict::fails;
    const std::uint64_t machine = INSREMQUE_FIELD(s.head, is64, Ehdr, e_machine);
    if (static_cast<unsigned char>(s.head[EI_DATA]) != ELFDATA2LSB ||
        machine != (is64 ? EM_X86_64 : EM_386))
        return !is64 && machine == EM_X86_64 ? child_verdict::x32 : child_verdict::not_x86;
    const std::uint64_t type = INSREMQUE_FIELD(s.head, is64, Ehdr, e_type);
    if (type != ET_EXEC && type != ET_DYN) return child_verdict::fails;
    const std::uint64_t phentsize = INSREMQUE_FIELD(s.head, is64, Ehdr, e_phentsize);
    const std::uint64_t phnum = INSREMQUE_FIELD(s.head, is64, Ehdr, e_phnum);
    const std::uint64_t phoff = INSREMQUE_FIELD(s.head, is64, Ehdr, e_phoff);
    if (phnum == 0 || phentsize != phdr || phoff > st.size || phnum * phdr > st.size - phoff)
        return child_verdict::fails;
    const std::uint64_t per_read = sizeof s.headers / phdr;
    for (std::uint64_t at = 0; at < phnum; at += per_read) {
        const std::uint64_t n = phnum - at < per_read ? phnum - at : per_read;
        if (!read_at(fd, st, phoff + at * phdr, s.headers, static_cast<std::size_t>(n * phdr)))
            return child_verdict::fails;
        for (std::uint64_t i = 0; i < n; ++i) {
            const unsigned char *raw = s.headers + i * phdr;
            if (INSREMQUE_FIELD(raw, is64, Phdr, p_type) != PT_INTERP) continue;
            return loader_verdict(fd, st, INSREMQUE_FIELD(raw, is64, Phdr, p_offset),
                                  INSREMQUE_FIELD(raw, is64, Phdr, p_filesz), s);
        }
    }
    // No interpreter: static, a static PIE included.
    return child_verdict::statically_linked;
}

} // namespace child

// As Linux sets AT_SECURE for a file of `st`, with file capabilities or
// not, run by a caller of `ids` (as privileges() in examine.cpp decides):
// dynamic where it does not.
inline child_verdict child_privileges(const child::status &st, bool capabilities,
                                      const child::ids &ids) noexcept {
    if (ids.euid != ids.uid || ids.egid != ids.gid) return child_verdict::ids_differ;
    if ((st.mode & S_ISUID) != 0 && st.uid != ids.uid) return child_verdict::setuid;
    // The kernel gives the file's group only where that group may run it.
    if ((st.mode & (S_ISGID | S_IXGRP)) == (S_ISGID | S_IXGRP) && st.gid != ids.gid)
        return child_verdict::setgid;
    if (capabilities && ids.uid != 0) return child_verdict::capabilities;
    return child_verdict::dynamic;
}

// What the kernel will run for `path` (or, where `fd` is not -1, for the
// file open there, as fexecve runs it): the file itself, or the interpreter
// that its #! lines name, to the kernel's own depth (the file at depth 5
// may not be a script), and whether preloading reaches it.
inline child_program examine_child(const char *path, int fd, child_scratch &s) noexcept {
    child_program out;
    s.interpreter[0] = '\0';
    for (int depth = 0;; ++depth) {
        const char *const name = depth == 0 ? path : s.interpreter;
        child::status st;
        int file = fd;
        if (depth > 0 || fd < 0) {
            // Never opened unless regular: no FIFO to block on, no device.
            if (!child::stat_path(name, st) || !S_ISREG(st.mode)) return out;
            const long opened = sys::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
            if (opened < 0) {
                // The kernel runs what the caller may not read; whether
                // the loader will ignore the preload is known all the same.
                const child_verdict v = child_privileges(st, false, child::own_ids());
                if (v != child_verdict::dynamic) out.verdict = v;
                return out;
            }
            file = static_cast<int>(opened);
        }
        struct closing {
            int fd;
            bool owned;
            ~closing() {
                if (owned) sys::close(fd);
            }
        } const guard{file, file != fd};
        if (!child::stat_fd(file, st) || !S_ISREG(st.mode)) return out;
        const std::size_t head =
            st.size < sizeof s.head ? static_cast<std::size_t>(st.size) : sizeof s.head;
        if (!child::read_at(file, st, 0, s.head, head)) return out;
        if (head >= 2 && s.head[0] == '#' && s.head[1] == '!') {
            // (Zero beyond the file's end, as the kernel reads it.)
            for (std::size_t i = head; i < sizeof s.head; ++i) child::clear(s.head[i]);
            if (depth == 5 || !child::script_interpreter(s.head, s.interpreter)) return out;
            out.via_script = true;
            continue;
        }
        if (head < SELFMAG || s.head[0] != ELFMAG0 || s.head[1] != ELFMAG1 ||
            s.head[2] != ELFMAG2 || s.head[3] != ELFMAG3)
            return out;
        const int elf_class = static_cast<unsigned char>(s.head[EI_CLASS]);
        if (elf_class != ELFCLASS64 && elf_class != ELFCLASS32) return out;
        out.verdict = child::elf_verdict(file, st, elf_class, s);
        if (out.verdict != child_verdict::dynamic) return out;
        out.elf_class = elf_class;
        // The file that runs is this one, a script's interpreter included.
        const bool capabilities =
            sys::call(SYS_fgetxattr, file, sys::arg("security.capability"), 0, 0) > 0;
        out.verdict = child_privileges(st, capabilities, child::own_ids());
        return out;
    }
}

// Whether `entry` (an LD_PRELOAD element whose $LIB, of `lib_size` bytes,
// stands at `lib_at`) names a checked library for programs of `elf_class`:
// with each of the loader's $LIB values of that class in its place, a
// shared object of that class and machine (as preload_entry() in
// tools/preload.cpp decides).  `path`: room for the entry and the value.
inline bool library_serves(const char *entry, std::size_t size, std::size_t lib_at,
                           std::size_t lib_size, int elf_class, char *path) noexcept {
    if (lib_size == 0) return false;
    const char *v = elf_class == ELFCLASS64 ? INSREMQUE_LIB_VALUES_64 : INSREMQUE_LIB_VALUES_32;
    const unsigned machine = elf_class == ELFCLASS64 ? EM_X86_64 : EM_386;
    while (*v != '\0') {
        std::size_t n = 0;
        for (std::size_t i = 0; i < lib_at; ++i) path[n++] = entry[i];
        for (; *v != '\0' && *v != ':'; ++v) path[n++] = *v;
        if (*v == ':') ++v;
        for (std::size_t i = lib_at + lib_size; i < size; ++i) path[n++] = entry[i];
        path[n] = '\0';
        const long fd = sys::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return false;
        unsigned char head[20] = {};
        const bool ok = sys::read(static_cast<int>(fd), head, sizeof head) == sizeof head &&
                        head[0] == ELFMAG0 && head[1] == ELFMAG1 && head[2] == ELFMAG2 &&
                        head[3] == ELFMAG3 && head[EI_CLASS] == elf_class &&
                        static_cast<unsigned>(head[18] | head[19] << 8) == machine;
        sys::close(static_cast<int>(fd));
        if (!ok) return false;
    }
    return true;
}

} // namespace insremque::internal
#pragma GCC visibility pop

#endif

// SPDX-License-Identifier: MIT
// Examining what the kernel will run: #! lines as the kernel reads them,
// then the ELF program, read with pread(2) alone (a file that shrinks
// meanwhile reads short, where a mapping would fault), in work bounded by
// the file's size whatever its headers claim.
#include "decisions.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace insremque::check {

namespace {

// The kernel's limits: the bytes of a #! line that it reads, and how many
// interpreters deep it goes (the file at depth 5 may not be a script).
constexpr std::size_t line_size = 256;
constexpr int max_depth = 5;

struct file {
    int fd = -1;
    struct stat st {};
    file() = default;
    file(const file &) = delete;
    file &operator=(const file &) = delete;
    ~file() {
        if (fd >= 0) close(fd);
    }
    std::uint64_t size() const { return static_cast<std::uint64_t>(st.st_size); }
    // Exactly `n` bytes at `offset`, or false: one pread, since a regular
    // file gives all that lies before its end (fewer bytes only where it
    // shrank since, which reads as a truncated file).
    bool read(std::uint64_t offset, void *out, std::size_t n) const {
        if (offset > size() || n > size() - offset) return false;
        // GCOVR_EXCL_BR_START: a file shrinking under the examination
        return pread(fd, out, n, static_cast<off_t>(offset)) == static_cast<ssize_t>(n);
        // GCOVR_EXCL_BR_STOP
    }
    template <class T>
    bool read(std::uint64_t offset, T &out) const {
        return read(offset, &out, sizeof out);
    }
};

// Opens `path` for examination, never blocking on a FIFO or opening a
// device: the kernel runs regular files only.
verdict open_file(const std::string &shown, const std::string &path, file &f) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return refusal(not_executable, shown + " is not a regular file");
    } else if (errno == ENOENT || errno == ENOTDIR) {
        return refusal(not_found, shown + ": not found");
    }
    f.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (f.fd < 0)
        return refusal(unreadable, path + " cannot be read (" + std::strerror(errno) +
                                       "), so it cannot be examined: make it readable, or run "
                                       "the program without insremque-check");
    // Again on what was opened, which may have been swapped since.
    if (fstat(f.fd, &f.st) != 0 || !S_ISREG(f.st.st_mode)) // GCOVR_EXCL_BR_LINE: a swap
        return refusal(not_executable, shown + " is not a regular file"); // GCOVR_EXCL_LINE
    return {};
}

bool spacetab(char c) { return c == ' ' || c == '\t'; }

// The interpreter that a #! line names, as Linux's binfmt_script reads the
// first 256 bytes (zero beyond the file's end).  Empty with ok: the line
// names none that the kernel would look up.
verdict interpreter_of(const std::string &shown, const char (&buf)[line_size],
                       std::string &interpreter) {
    const char *const last = buf + line_size - 1;
    auto non_spacetab = [](const char *p, const char *to) -> const char * {
        for (; p <= to; ++p)
            if (!spacetab(*p)) return p;
        return nullptr;
    };
    auto terminator = [](const char *p, const char *to) -> const char * {
        for (; p <= to; ++p)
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
        if (p == nullptr) return refusal(not_dynamic, shown + ": its #! line names no interpreter");
        if (terminator(p, last) == nullptr)
            return refusal(not_dynamic, shown + ": its #! line is longer than the kernel reads (" +
                                            std::to_string(line_size - 1) + " bytes)");
        end = last;
    }
    // Never null: *end is the newline, or p above lies before it.
    const char *name = non_spacetab(buf + 2, end);
    if (name == end) return refusal(not_dynamic, shown + ": its #! line names no interpreter");
    const char *stop = terminator(name, end);
    interpreter.assign(name, stop != nullptr ? stop : end);
    return {};
}

// An ELF file's headers, as either class gives them.
struct header {
    unsigned data, type, machine, phentsize, phnum, shentsize, shnum;
    std::uint64_t phoff, shoff;
};
struct segment {
    std::uint64_t type, offset, filesz;
};
struct section {
    std::uint64_t type, offset, size, link, entsize;
};
struct symbol {
    std::uint64_t name, shndx;
};
// The sizes of each class's records, and their fields in the common form.
template <class Ehdr, class Phdr, class Shdr, class Sym>
struct layout {
    static constexpr std::size_t phdr = sizeof(Phdr), shdr = sizeof(Shdr), sym = sizeof(Sym);
    static header to_header(const unsigned char *raw) {
        Ehdr e;
        std::memcpy(&e, raw, sizeof e);
        return {e.e_ident[EI_DATA], e.e_type,  e.e_machine, e.e_phentsize, e.e_phnum,
                e.e_shentsize,      e.e_shnum, e.e_phoff,   e.e_shoff};
    }
    static segment to_segment(const unsigned char *raw) {
        Phdr p;
        std::memcpy(&p, raw, sizeof p);
        return {p.p_type, p.p_offset, p.p_filesz};
    }
    static section to_section(const unsigned char *raw) {
        Shdr h;
        std::memcpy(&h, raw, sizeof h);
        return {h.sh_type, h.sh_offset, h.sh_size, h.sh_link, h.sh_entsize};
    }
    static symbol to_symbol(const unsigned char *raw) {
        Sym y;
        std::memcpy(&y, raw, sizeof y);
        return {y.st_name, y.st_shndx};
    }
};
struct reader {
    std::size_t ehdr, phdr, shdr, sym;
    header (*to_header)(const unsigned char *);
    segment (*to_segment)(const unsigned char *);
    section (*to_section)(const unsigned char *);
    symbol (*to_symbol)(const unsigned char *);
};
template <class L, class Ehdr>
constexpr reader reader_of() {
    return {sizeof(Ehdr), L::phdr,       L::shdr,       L::sym,
            L::to_header, L::to_segment, L::to_section, L::to_symbol};
}
constexpr reader elf64 =
    reader_of<layout<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr, Elf64_Sym>, Elf64_Ehdr>();
constexpr reader elf32 =
    reader_of<layout<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr, Elf32_Sym>, Elf32_Ehdr>();

// A section's bytes, where it lies inside the file.
bool contents(const file &f, const section &s, std::string &out) {
    if (s.offset > f.size() || s.size > f.size() - s.offset) return false;
    out.resize(static_cast<std::size_t>(s.size));
    return f.read(s.offset, &out[0], out.size());
}

// Whether the file defines insque or remque itself, in its static symbol
// table (a program that linked a static archive) or its dynamic one (a
// stripped program that exports them): a program's own definition comes
// before any preloaded library.  Tables that do not lie inside the file,
// or whose records are not of the class's size, are passed over, so the
// work is bounded by the file's size whatever the headers claim.
bool defines_own(const file &f, const reader &r, const header &h) {
    std::string headers(h.shnum * r.shdr, '\0'), symbols, names;
    if (h.shoff == 0 || h.shentsize != r.shdr || !f.read(h.shoff, &headers[0], headers.size()))
        return false;
    const auto *raw = reinterpret_cast<const unsigned char *>(headers.data());
    for (std::uint64_t i = 0; i < h.shnum; ++i) {
        const section s = r.to_section(raw + i * r.shdr);
        if ((s.type != SHT_SYMTAB && s.type != SHT_DYNSYM) || s.entsize != r.sym ||
            s.link >= h.shnum || !contents(f, s, symbols) ||
            !contents(f, r.to_section(raw + s.link * r.shdr), names))
            continue;
        for (std::size_t at = 0; at + r.sym <= symbols.size(); at += r.sym) {
            const symbol y = r.to_symbol(reinterpret_cast<const unsigned char *>(&symbols[at]));
            if (y.shndx == SHN_UNDEF || y.name >= names.size()) continue;
            const char *name = names.c_str() + y.name; // names holds a NUL at its end
            if (std::strcmp(name, "insque") == 0 || std::strcmp(name, "remque") == 0) return true;
        }
    }
    return false;
}

verdict examine_elf(const std::string &shown, const file &f, int elf_class, examined &out) {
    const std::string truncated = shown + " is a truncated or malformed ELF file";
    const reader &r = elf_class == ELFCLASS64 ? elf64 : elf32;
    unsigned char raw[sizeof(Elf64_Ehdr)];
    if (!f.read(0, raw, r.ehdr)) return refusal(not_dynamic, truncated);
    const header h = r.to_header(raw);
    const unsigned want = elf_class == ELFCLASS64 ? EM_X86_64 : EM_386;
    if (h.data != ELFDATA2LSB || h.machine != want) {
        if (elf_class == ELFCLASS32 && h.machine == EM_X86_64)
            return refusal(not_dynamic, shown + " is an x32 program: no checked library serves "
                                                "that ABI");
        return refusal(not_dynamic, shown + " is not an x86 program (ELF machine " +
                                        std::to_string(h.machine) +
                                        "): no checked library serves it");
    }
    if (h.type != ET_EXEC && h.type != ET_DYN)
        return refusal(not_dynamic,
                       shown + " is not an ELF program (ELF type " + std::to_string(h.type) + ")");
    std::string segments(h.phnum * r.phdr, '\0');
    if (h.phnum == 0 || h.phentsize != r.phdr || !f.read(h.phoff, &segments[0], segments.size()))
        return refusal(not_dynamic, truncated);
    // The interpreter: the first PT_INTERP, as the kernel takes it, of 2 to
    // 4096 bytes that end in a NUL, and names a file (an empty name names
    // none).
    std::string loader;
    for (std::size_t at = 0; at < segments.size(); at += r.phdr) {
        const segment p = r.to_segment(reinterpret_cast<const unsigned char *>(&segments[at]));
        if (p.type != PT_INTERP) continue;
        if (p.filesz < 2 || p.filesz > 4096 ||
            !contents(f, {0, p.offset, p.filesz, 0, 0}, loader) || loader.back() != '\0' ||
            loader[0] == '\0')
            return refusal(not_dynamic, truncated);
        loader.resize(std::strlen(loader.c_str()));
        break;
    }
    // No interpreter: static, a static PIE included.
    if (loader.empty())
        return refusal(not_dynamic,
                       shown + " is statically linked: preloading cannot reach its own insque "
                               "and remque; link it dynamically, or with libinsremque_checked.a");
    // Another C library's loader (musl's) neither expands $LIB nor says when
    // it skips a preload.
    // (The file name: after the last slash; npos + 1 is 0, for a name alone.)
    const std::size_t slash = loader.rfind('/');
    if (loader.compare(slash + 1, 8, "ld-linux") != 0)
        return refusal(not_dynamic, shown + " is run by the loader " + loader +
                                        ", not the GNU C library's: it would skip the checked "
                                        "library in silence");
    if (defines_own(f, r, h))
        out.warnings.push_back("warning: " + printable(shown) +
                               " defines its own insque or remque: its calls to them cannot be "
                               "checked");
    return {};
}

examined examine_at(const std::string &shown, const std::string &path, int depth) {
    examined out;
    file f;
    if (!(out.outcome = open_file(shown, path, f))) return out;
    char buf[line_size] = {};
    const std::size_t head = static_cast<std::size_t>(f.size() < line_size ? f.size() : line_size);
    if (!f.read(0, buf, head)) { // GCOVR_EXCL_BR_LINE: a file shrinking under the examination
        out.outcome = refusal(not_dynamic, shown + " is a truncated file"); // GCOVR_EXCL_LINE
        return out;                                                         // GCOVR_EXCL_LINE
    }
    if (head >= 2 && buf[0] == '#' && buf[1] == '!') {
        if (depth == max_depth) {
            out.outcome = refusal(not_dynamic, shown + ": too many levels of #! interpreters");
            return out;
        }
        std::string interpreter;
        if (!(out.outcome = interpreter_of(shown, buf, interpreter))) return out;
        if (interpreter.empty()) {
            out.outcome = refusal(not_found, shown + ": its #! line names no interpreter");
            return out;
        }
        struct stat st;
        if (stat(interpreter.c_str(), &st) != 0) {
            out.outcome =
                refusal(not_found, shown + ": its interpreter " + interpreter + " is not found");
            return out;
        }
        return examine_at(shown + "'s interpreter " + interpreter, interpreter, depth + 1);
    }
    if (head < SELFMAG || std::memcmp(buf, ELFMAG, SELFMAG) != 0) {
        out.outcome =
            refusal(not_dynamic,
                    shown + " is neither an ELF program nor a #! script: it cannot be checked");
        return out;
    }
    out.elf_class = static_cast<unsigned char>(buf[EI_CLASS]);
    if (out.elf_class == ELFCLASS64 || out.elf_class == ELFCLASS32) {
        out.outcome = examine_elf(shown, f, out.elf_class, out);
    } else {
        out.outcome = refusal(not_dynamic, shown + " is an ELF file of no known class");
    }
    if (!out.outcome) return out;
    // The loader ignores LD_PRELOAD where the kernel runs the program with
    // AT_SECURE: the file that runs is this one, a script's interpreter
    // included.
    const credentials ids{getuid(), geteuid(), getgid(), getegid()};
    out.outcome =
        privileges(shown, f.st, fgetxattr(f.fd, "security.capability", nullptr, 0) > 0, ids);
    return out;
}

} // namespace

// As Linux sets AT_SECURE (bprm_fill_uid, cap_bprm_creds_from_file): for
// an exec that leaves an effective ID other than the caller's real one or
// its effective one (a kernel of today counts both, so that every exec of
// a caller whose own IDs differ is secure), and for file capabilities
// unless the real user is root.
verdict privileges(const std::string &shown, const struct stat &st, bool capabilities,
                   const credentials &ids) {
    if (ids.euid != ids.uid || ids.egid != ids.gid)
        return refusal(privileged, "the command runs with an effective user or group ID other "
                                   "than its real one: the loader would ignore preloading in " +
                                       shown + "; run the command with its real IDs");
    // The kernel gives the file's group only where that group may run it.
    const bool setuid = (st.st_mode & S_ISUID) != 0 && st.st_uid != ids.uid;
    const bool setgid =
        (st.st_mode & (S_ISGID | S_IXGRP)) == (S_ISGID | S_IXGRP) && st.st_gid != ids.gid;
    if (setuid || setgid)
        return refusal(privileged, shown + " is setuid or setgid: the loader ignores "
                                           "preloading there; run a copy without those "
                                           "bits, or run it as its owner");
    if (capabilities && ids.uid != 0)
        return refusal(privileged, shown + " has file capabilities: the loader ignores "
                                           "preloading there unless root runs it; run a copy "
                                           "without them, or run it as root");
    return {};
}

examined examine(const std::string &shown, const std::string &path) {
    return examine_at(shown, path, 0);
}

} // namespace insremque::check

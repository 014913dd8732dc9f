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
    // Exactly `n` bytes at `offset`, or false.
    bool read(std::uint64_t offset, void *out, std::size_t n) const {
        if (offset > size() || n > size() - offset) return false;
        auto *to = static_cast<unsigned char *>(out);
        while (n != 0) {
            const ssize_t got = pread(fd, to, n, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            to += got, n -= static_cast<std::size_t>(got),
                offset += static_cast<std::uint64_t>(got);
        }
        return true;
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
    if (f.fd < 0) {
        if (errno == ENOENT) return refusal(not_found, shown + ": not found");
        return refusal(unreadable, path + " cannot be read (" + std::strerror(errno) +
                                       "), so it cannot be examined: make it readable, or run "
                                       "the program without insremque-check");
    }
    // Again on what was opened, which may have been swapped since.
    if (fstat(f.fd, &f.st) != 0 || !S_ISREG(f.st.st_mode))
        return refusal(not_executable, shown + " is not a regular file");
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
    while (end > buf + 2 && spacetab(end[-1])) --end;
    const char *name = non_spacetab(buf + 2, end);
    if (name == nullptr || name == end)
        return refusal(not_dynamic, shown + ": its #! line names no interpreter");
    const char *stop = terminator(name, end);
    interpreter.assign(name, stop != nullptr && stop < end ? stop : end);
    return {};
}

template <class Ehdr, class Phdr, class Shdr, class Sym>
verdict examine_elf(const std::string &shown, const file &f, int elf_class, examined &out) {
    const std::string truncated = shown + " is a truncated or malformed ELF file";
    Ehdr eh;
    if (!f.read(0, eh)) return refusal(not_dynamic, truncated);
    const unsigned want = elf_class == ELFCLASS64 ? EM_X86_64 : EM_386;
    if (eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_machine != want) {
        if (elf_class == ELFCLASS32 && eh.e_machine == EM_X86_64)
            return refusal(not_dynamic, shown + " is an x32 program: no checked library serves "
                                                "that ABI");
        return refusal(not_dynamic, shown + " is not an x86 program (ELF machine " +
                                        std::to_string(eh.e_machine) +
                                        "): no checked library serves it");
    }
    if (eh.e_type != ET_EXEC && eh.e_type != ET_DYN)
        return refusal(not_dynamic, shown + " is not an ELF program (ELF type " +
                                        std::to_string(eh.e_type) + ")");
    if (eh.e_phnum == 0 || eh.e_phentsize != sizeof(Phdr)) return refusal(not_dynamic, truncated);
    std::string loader;
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        Phdr ph;
        if (!f.read(eh.e_phoff + i * std::uint64_t{sizeof ph}, ph))
            return refusal(not_dynamic, truncated);
        if (ph.p_type != PT_INTERP) continue;
        if (ph.p_filesz == 0 || ph.p_filesz > 4096) return refusal(not_dynamic, truncated);
        loader.resize(ph.p_filesz);
        if (!f.read(ph.p_offset, &loader[0], loader.size())) return refusal(not_dynamic, truncated);
        loader.resize(std::strlen(loader.c_str()));
    }
    // No interpreter: static, a static PIE included.
    if (loader.empty())
        return refusal(not_dynamic,
                       shown + " is statically linked: preloading cannot reach its own insque "
                               "and remque; link it dynamically, or with libinsremque_checked.a");
    // Another C library's loader (musl's) neither expands $LIB nor says when
    // it skips a preload.
    const std::size_t slash = loader.rfind('/');
    if (loader.compare(slash == std::string::npos ? 0 : slash + 1, 8, "ld-linux") != 0)
        return refusal(not_dynamic, shown + " is run by the loader " + loader +
                                        ", not the GNU C library's: it would skip the checked "
                                        "library in silence");

    // Its own definitions, in the static symbol table (a program that linked
    // a static archive) or the dynamic one (a stripped program that exports
    // them); a program's own definition comes before any preloaded library.
    // A table that does not lie inside the file is passed over, and the
    // symbols read in all add up to no more than the file can hold.
    const std::uint64_t shnum = eh.e_shnum;
    if (eh.e_shoff == 0 || shnum == 0 || eh.e_shentsize != sizeof(Shdr) || eh.e_shoff > f.size() ||
        shnum > (f.size() - eh.e_shoff) / sizeof(Shdr))
        return {};
    std::uint64_t budget = f.size() / sizeof(Sym);
    bool own = false;
    for (std::uint64_t i = 0; i < shnum && !own; ++i) {
        Shdr sh, strings;
        if (!f.read(eh.e_shoff + i * sizeof sh, sh)) break;
        if ((sh.sh_type != SHT_SYMTAB && sh.sh_type != SHT_DYNSYM) ||
            sh.sh_entsize != sizeof(Sym) || sh.sh_link >= shnum ||
            !f.read(eh.e_shoff + sh.sh_link * std::uint64_t{sizeof strings}, strings) ||
            sh.sh_offset > f.size() || sh.sh_size > f.size() - sh.sh_offset)
            continue;
        const std::uint64_t count = sh.sh_size / sizeof(Sym);
        for (std::uint64_t at = 0; at < count && budget != 0 && !own; ++at, --budget) {
            Sym sym;
            if (!f.read(sh.sh_offset + at * sizeof sym, sym)) break;
            if (sym.st_shndx == SHN_UNDEF || sym.st_name >= strings.sh_size) continue;
            char name[7];
            if (!f.read(std::uint64_t{strings.sh_offset} + sym.st_name, name, sizeof name))
                continue;
            own = std::memcmp(name, "insque", 7) == 0 || std::memcmp(name, "remque", 7) == 0;
        }
    }
    if (own)
        out.warnings.push_back("warning: " + shown +
                               " defines its own insque or remque: its calls "
                               "to them cannot be checked");
    return {};
}

examined examine_at(const std::string &shown, const std::string &path, int depth) {
    examined out;
    file f;
    if (!(out.outcome = open_file(shown, path, f))) return out;
    char buf[line_size] = {};
    const std::size_t head = static_cast<std::size_t>(f.size() < line_size ? f.size() : line_size);
    if (!f.read(0, buf, head)) {
        out.outcome = refusal(unreadable, path + " cannot be read, so it cannot be examined");
        return out;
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
    if (out.elf_class == ELFCLASS64) {
        out.outcome = examine_elf<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr, Elf64_Sym>(
            shown, f, out.elf_class, out);
    } else if (out.elf_class == ELFCLASS32) {
        out.outcome = examine_elf<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr, Elf32_Sym>(
            shown, f, out.elf_class, out);
    } else {
        out.outcome = refusal(not_dynamic, shown + " is an ELF file of no known class");
    }
    if (!out.outcome) return out;
    // The loader ignores LD_PRELOAD in a program that gains privileges: the
    // file that runs is this one, a script's interpreter included.
    if (((f.st.st_mode & S_ISUID) != 0 && f.st.st_uid != getuid()) ||
        ((f.st.st_mode & S_ISGID) != 0 && f.st.st_gid != getgid())) {
        out.outcome = refusal(privileged, shown + " is setuid or setgid: the loader ignores "
                                                  "preloading there; run a copy without those "
                                                  "bits, or run it as its owner");
    } else if (fgetxattr(f.fd, "security.capability", nullptr, 0) > 0) {
        out.outcome = refusal(privileged, shown + " has file capabilities: the loader ignores "
                                                  "preloading there; run a copy without them");
    }
    return out;
}

} // namespace

examined examine(const std::string &shown, const std::string &path) {
    return examine_at(shown, path, 0);
}

} // namespace insremque::check

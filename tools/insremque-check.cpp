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
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

extern "C" char **environ;

namespace {

// The exit statuses of the refusals (insremque-check(1) lists them).
enum status : int {
    usage_error = 2,
    log_unusable = 120,
    path_unusable = 121,
    library_missing = 122,
    unreadable = 123,
    privileged = 124,
    not_dynamic = 125,
    not_executable = 126,
    not_found = 127,
};

[[noreturn]] void refuse(int code, const std::string &why) {
    std::fprintf(stderr, "insremque-check: %s\n", why.c_str());
    std::exit(code);
}

void usage(std::FILE *to) {
    std::fputs("Usage: insremque-check [OPTIONS] [--] PROGRAM [ARGS...]\n"
               "Run PROGRAM with insremque's checked insque and remque preloaded.\n"
               "\n"
               "  --keep-going   report every refused call, skip it with nothing written, and\n"
               "                 go on; at exit, each process writes a summary line\n"
               "  --log FILE     append the reports to FILE instead of standard error\n"
               "  --help         show this help and exit\n"
               "  --version      show the version and exit\n"
               "\n"
               "Exit status: PROGRAM's own, or, when PROGRAM cannot be checked and is not\n"
               "run, one of 120-127; 2 for a usage error.  See insremque-check(1).\n",
               to);
}

std::string dirname_of(const std::string &path) {
    const auto slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The program, as execvp would find it: a name with a slash as it stands,
// else the first executable regular file of that name in PATH.  Never a
// shell builtin or function: there is no shell.
std::string find_program(const std::string &name) {
    auto usable = [](const std::string &path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
               access(path.c_str(), X_OK) == 0;
    };
    auto exists = [](const std::string &path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    };
    if (name.empty()) refuse(not_found, "'': not found");
    if (name.find('/') != std::string::npos) {
        if (!exists(name)) refuse(not_found, name + ": not found");
        if (!usable(name)) refuse(not_executable, name + ": not executable");
        return name;
    }
    const char *path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    bool seen = false;
    for (std::size_t at = 0;;) {
        const std::size_t colon = dirs.find(':', at);
        std::string dir =
            dirs.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (usable(candidate)) return candidate;
        seen = seen || exists(candidate);
        if (colon == std::string::npos) break;
        at = colon + 1;
    }
    if (seen) refuse(not_executable, name + ": not executable");
    refuse(not_found, name + ": not found");
}

// A file's contents, mapped for reading.
struct mapped {
    const unsigned char *data = nullptr;
    std::size_t size = 0;
    struct stat st {};

    explicit mapped(const std::string &path) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT) refuse(not_found, path + ": not found");
            refuse(unreadable, path + " cannot be read (" + std::strerror(errno) +
                                   "), so it cannot be examined: make it readable, or run the "
                                   "program without insremque-check");
        }
        if (fstat(fd, &st) != 0) refuse(unreadable, path + " cannot be examined");
        size = static_cast<std::size_t>(st.st_size);
        if (size != 0) {
            void *p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (p == MAP_FAILED) refuse(unreadable, path + " cannot be read");
            data = static_cast<const unsigned char *>(p);
        }
        close(fd);
    }
    ~mapped() {
        if (data != nullptr) munmap(const_cast<unsigned char *>(data), size);
    }
    mapped(const mapped &) = delete;
    mapped &operator=(const mapped &) = delete;

    // Offsets as an ELF file of either class gives them.
    bool has(std::uint64_t offset, std::uint64_t length) const {
        return offset <= size && length <= size - offset;
    }
    template <class T>
    bool read(std::uint64_t offset, T &out) const {
        if (!has(offset, sizeof out)) return false;
        std::memcpy(&out, data + static_cast<std::size_t>(offset), sizeof out);
        return true;
    }
};

// What the ELF file says of itself.
struct elf_facts {
    bool dynamic = false;     // it has a program interpreter (PT_INTERP)
    bool defines_own = false; // it defines insque or remque itself
};

template <class Ehdr, class Phdr, class Shdr, class Sym>
elf_facts examine_elf(const mapped &file) {
    elf_facts facts;
    Ehdr eh;
    if (!file.read(0, eh)) return facts;
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        Phdr ph;
        if (!file.read(eh.e_phoff + i * std::uint64_t{eh.e_phentsize}, ph)) break;
        if (ph.p_type == PT_INTERP) facts.dynamic = true;
    }
    // Its own definitions, in the static symbol table (a program that linked
    // a static archive) or the dynamic one (a stripped program that exports
    // them); a program's own definition comes before any preloaded library.
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        Shdr sh, strings;
        if (!file.read(eh.e_shoff + i * std::uint64_t{eh.e_shentsize}, sh)) break;
        if (sh.sh_type != SHT_SYMTAB && sh.sh_type != SHT_DYNSYM) continue;
        if (sh.sh_entsize < sizeof(Sym) ||
            !file.read(eh.e_shoff + sh.sh_link * std::uint64_t{eh.e_shentsize}, strings))
            continue;
        for (std::uint64_t at = 0; at + sizeof(Sym) <= sh.sh_size; at += sh.sh_entsize) {
            Sym sym;
            if (!file.read(sh.sh_offset + at, sym)) break;
            if (sym.st_shndx == SHN_UNDEF || sym.st_name >= strings.sh_size) continue;
            const std::uint64_t name = std::uint64_t{strings.sh_offset} + sym.st_name;
            for (const char *own : {"insque", "remque"}) {
                const std::size_t n = std::strlen(own) + 1;
                if (file.has(name, n) &&
                    std::memcmp(file.data + static_cast<std::size_t>(name), own, n) == 0)
                    facts.defines_own = true;
            }
        }
    }
    return facts;
}

// The ELF program that the kernel will run for `path`: the file itself, or
// the interpreter that a #! line names (up to the kernel's depth of four).
// Refuses what preloading cannot reach.  Returns the program's ELF class.
int examine(const std::string &shown, const std::string &path, int depth = 0) {
    const mapped file(path);
    if (file.has(0, 2) && file.data[0] == '#' && file.data[1] == '!') {
        if (depth == 4) refuse(not_dynamic, shown + ": too many levels of #! interpreters");
        std::size_t at = 2, end = 2;
        while (end < file.size && end < 256 && file.data[end] != '\n') ++end;
        while (at < end && (file.data[at] == ' ' || file.data[at] == '\t')) ++at;
        std::size_t stop = at;
        while (stop < end && file.data[stop] != ' ' && file.data[stop] != '\t') ++stop;
        const std::string interpreter(reinterpret_cast<const char *>(file.data) + at, stop - at);
        if (interpreter.empty()) refuse(not_dynamic, shown + ": its #! line names no interpreter");
        struct stat st;
        if (stat(interpreter.c_str(), &st) != 0)
            refuse(not_found, shown + ": its interpreter " + interpreter + " is not found");
        return examine(shown + "'s interpreter " + interpreter, interpreter, depth + 1);
    }
    if (!file.has(0, EI_NIDENT) || std::memcmp(file.data, ELFMAG, SELFMAG) != 0)
        refuse(not_dynamic,
               shown + " is neither an ELF program nor a #! script: it cannot be checked");
    const int elf_class = file.data[EI_CLASS];
    elf_facts facts;
    if (elf_class == ELFCLASS64) {
        facts = examine_elf<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr, Elf64_Sym>(file);
    } else if (elf_class == ELFCLASS32) {
        facts = examine_elf<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr, Elf32_Sym>(file);
    } else {
        refuse(not_dynamic, shown + " is an ELF file of no known class");
    }
    if (!facts.dynamic)
        refuse(not_dynamic, shown +
                                " is statically linked: preloading cannot reach its own insque "
                                "and remque; link it dynamically, or with libinsremque_checked.a");
    // The loader ignores LD_PRELOAD in a program that gains privileges.
    if (((file.st.st_mode & S_ISUID) != 0 && file.st.st_uid != getuid()) ||
        ((file.st.st_mode & S_ISGID) != 0 && file.st.st_gid != getgid()))
        refuse(privileged, shown + " is setuid or setgid: the loader ignores preloading there; run "
                                   "a copy without those bits, or run it as its owner");
    if (getxattr(path.c_str(), "security.capability", nullptr, 0) > 0)
        refuse(privileged, shown + " has file capabilities: the loader ignores preloading there; "
                                   "run a copy without them");
    if (facts.defines_own)
        std::fprintf(stderr,
                     "insremque-check: warning: %s defines its own insque or remque: its calls "
                     "to them cannot be checked\n",
                     shown.c_str());
    return elf_class;
}

// Reads an ELF file's class, or 0.
int elf_class_of(const std::string &path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    unsigned char ident[EI_NIDENT] = {};
    const bool ok =
        fd >= 0 && ::read(fd, ident, sizeof ident) == static_cast<ssize_t>(sizeof ident);
    if (fd >= 0) close(fd);
    return ok && std::memcmp(ident, ELFMAG, SELFMAG) == 0 ? ident[EI_CLASS] : 0;
}

} // namespace

int main(int argc, char **argv) {
    bool keep_going = false;
    const char *log = std::getenv("INSREMQUE_CHECK_LOG");
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        } else if (arg == "--keep-going") {
            keep_going = true;
        } else if (arg == "--log") {
            if (++i == argc) refuse(usage_error, "--log needs a file");
            log = argv[i];
        } else if (arg.rfind("--log=", 0) == 0) {
            log = argv[i] + 6;
        } else if (arg == "--help") {
            usage(stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("insremque-check (insremque) %s\n", INSREMQUE_VERSION_STRING);
            return 0;
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "insremque-check: unknown option %s\n", argv[i]);
            usage(stderr);
            return usage_error;
        } else {
            break;
        }
    }
    if (i == argc) {
        usage(stderr);
        return usage_error;
    }

    const std::string program = find_program(argv[i]);
    const int elf_class = examine(argv[i], program);

    // The checked library, beside this program's real location (symlinks
    // resolved), through the loader's $LIB: 64-bit and 32-bit programs, and
    // their children of either class, each load their own class's library.
    char *self = realpath("/proc/self/exe", nullptr);
    if (self == nullptr) refuse(library_missing, "cannot find where insremque-check is installed");
    const std::string preload = dirname_of(self) + "/" INSREMQUE_PRELOAD_FROM_BIN;
    std::free(self);
    const bool is64 = elf_class == ELFCLASS64;
    for (const char *lib : is64 ? std::vector<const char *>{"lib/x86_64-linux-gnu", "lib64"}
                                : std::vector<const char *>{"lib/i386-linux-gnu", "lib32"}) {
        const std::string library = preload + "/" + lib + "/libinsremque_checked.so";
        if (elf_class_of(library) != elf_class)
            refuse(library_missing,
                   std::string("the checked library for ") + (is64 ? "64" : "32") +
                       "-bit programs is not installed (" + library + "); install the package " +
                       (is64 ? INSREMQUE_PRELOAD_PACKAGE_64 : INSREMQUE_PRELOAD_PACKAGE_32) +
                       ", or build and install insremque for that class into the same prefix");
    }
    const std::string entry = preload + "/$LIB/libinsremque_checked.so";
    // The loader splits LD_PRELOAD at spaces and colons.
    if (entry.find_first_of(" :\t\n") != std::string::npos)
        refuse(path_unusable, "the checked library's path cannot be preloaded, since it holds a "
                              "space or a colon: " +
                                  entry + "; install insremque under another prefix");

    // The log: tried here first, so that an unusable one stops before the
    // program runs, and created private, since its lines hold addresses.
    // Absolute, so that a process that changes directory appends to it too.
    if (log != nullptr) {
        std::string path = log;
        if (path.empty()) refuse(log_unusable, "the log file's name is empty");
        if (path[0] != '/') {
            char *here = getcwd(nullptr, 0);
            if (here == nullptr) refuse(log_unusable, "cannot resolve the log " + path);
            path = std::string(here) + "/" + path;
            std::free(here);
        }
        // O_NONBLOCK: a FIFO without a reader fails at once instead of hanging.
        const int fd = open(
            path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
        if (fd < 0)
            refuse(log_unusable, "cannot use the log " + path + ": " + std::strerror(errno));
        close(fd);
        setenv("INSREMQUE_CHECK_LOG", path.c_str(), 1);
    }
    if (keep_going) setenv("INSREMQUE_CHECK_KEEP_GOING", "1", 1);
    const char *before = std::getenv("LD_PRELOAD");
    const std::string ld_preload =
        before != nullptr && *before != '\0' ? entry + " " + before : entry;
    setenv("LD_PRELOAD", ld_preload.c_str(), 1);

    execve(program.c_str(), argv + i, environ);
    const int error = errno;
    refuse(error == ENOENT ? not_found : not_executable,
           std::string(argv[i]) + ": cannot run it: " + std::strerror(error));
}

// SPDX-License-Identifier: MIT
// The checked library's entry in LD_PRELOAD, and the program's LD_PRELOAD.
#include "decisions.hpp"

#include <cstring>

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

namespace insremque::check {

namespace {

// An ELF file's class and machine, or 0, 0.
void identify(const std::string &path, int &elf_class, unsigned &machine) {
    elf_class = 0, machine = 0;
    // O_NONBLOCK keeps the open from waiting if the path turns out to be a FIFO. A failed open
    // leaves the 0, 0 set above, which matches neither class.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    // Twenty bytes reach just past e_machine, which lies at offsets 18 and 19 in both classes. A
    // shorter file fails the size test below.
    unsigned char head[20] = {};
    const bool ok = pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head);
    close(fd);
    if (!ok || std::memcmp(head, ELFMAG, SELFMAG) != 0) return;
    elf_class = head[EI_CLASS];
    // Bytes 0x3e, 0x00 give 62, which is EM_X86_64.
    machine = static_cast<unsigned>(head[18] | head[19] << 8); // e_machine, little-endian
}

// Empty parts are kept: "a::b" gives "a", "" and "b", and an empty string gives one empty part.
std::vector<std::string> split(const std::string &s, char by) {
    std::vector<std::string> parts;
    for (std::size_t at = 0;;) {
        const std::size_t next = s.find(by, at);
        parts.push_back(s.substr(at, next - at)); // (npos - at: the rest)
        if (next == std::string::npos) return parts;
        at = next + 1;
    }
}

} // namespace

preload preload_entry(const std::string &preload_dir, int elf_class, bool counting) {
    const bool is64 = elf_class == ELFCLASS64;
    const std::string name =
        counting ? INSREMQUE_PRELOAD_COUNTING_LIBRARY : INSREMQUE_PRELOAD_LIBRARY;
    // $LIB stays literal here, for the loader to expand in each process. The loop below tries its
    // possible values itself.
    const std::string entry = preload_dir + "/$LIB/" + name;
    // The loader splits LD_PRELOAD at spaces and colons, and expands $LIB,
    // $ORIGIN and $PLATFORM wherever they stand.
    if (preload_dir.find_first_of(" :\t\n$") != std::string::npos)
        return {refusal(path_unusable,
                        "the checked library's path cannot be preloaded, since it holds a "
                        "space, a colon or a $: " +
                            entry + "; install insremque under another prefix"),
                ""};
    // Every listed value must lead to a matching library: the first that doesn't refuses the run.
    for (const std::string &value :
         split(is64 ? INSREMQUE_LIB_VALUES_64 : INSREMQUE_LIB_VALUES_32, ':')) {
        const std::string library = preload_dir + "/" + value + "/" + name;
        int found_class = 0;
        unsigned machine = 0;
        identify(library, found_class, machine);
        // The machine is compared too, since an x32 library is ELFCLASS32 but EM_X86_64. A missing
        // or unreadable file lands here as 0, 0.
        if (found_class != elf_class || machine != (is64 ? EM_X86_64 : EM_386))
            return {
                refusal(library_missing,
                        std::string("the checked library for ") + (is64 ? "64" : "32") +
                            "-bit programs is not installed (" + library +
                            "); install the package " +
                            (is64 ? INSREMQUE_PRELOAD_PACKAGE_64 : INSREMQUE_PRELOAD_PACKAGE_32) +
                            ", or build and install insremque for that class with its own "
                            "libdir into this prefix (docs/install.md)"),
                ""};
    }
    return {{}, entry};
}

// Takes every LD_PRELOAD out of `environment`, so that the one the caller appends is the only one.
// The value of the last one removed is kept.
std::string preload_value(const std::string &entry, std::vector<std::string> &environment) {
    std::string user;
    for (auto e = environment.begin(); e != environment.end();) {
        if (e->rfind("LD_PRELOAD=", 0) == 0) {
            // 11 is the length of "LD_PRELOAD=".
            user = e->substr(11);
            e = environment.erase(e);
        } else {
            ++e;
        }
    }
    // A value of only separators counts as none. Otherwise the checked library goes first, since
    // the loader searches preloaded objects in order: "a.so" becomes "ENTRY a.so".
    if (user.find_first_not_of(" :") == std::string::npos) return entry;
    return entry + " " + user;
}

} // namespace insremque::check

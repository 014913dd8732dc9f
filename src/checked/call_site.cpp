// SPDX-License-Identifier: MIT
// The call site's object and offset, from /proc/self/maps, read by system
// calls alone (system.hpp): dladdr() takes the loader's lock, which a
// refusal made in a signal handler may have interrupted.
#include "call_site.hpp"

#include "system.hpp"

#include <cstddef>

#include <elf.h>

#include <fcntl.h>

namespace insremque::internal {

namespace {

#if UINTPTR_MAX > 0xffffffffu
using Ehdr = Elf64_Ehdr;
using Phdr = Elf64_Phdr;
#else
using Ehdr = Elf32_Ehdr;
using Phdr = Elf32_Phdr;
#endif

// `address` as addr2line takes it for the object mapped at `base`: itself
// for a program linked at a fixed address (ET_EXEC), else counted from
// where the object was linked to start, which is where its first segment
// was linked (zero for most, higher for a library linked with
// -Ttext-segment).  The headers are read where the loader mapped them.
// GCOVR_EXCL_BR_START: the objects that coverage builds run are
// position-independent and start at zero; the others are run by the
// tool's tests, which check what addr2line makes of the offset.
std::uintptr_t link_address(std::uintptr_t base, std::uintptr_t address) noexcept {
    const auto *eh = reinterpret_cast<const Ehdr *>(base);
    if (eh->e_ident[EI_MAG0] != ELFMAG0 || eh->e_ident[EI_MAG1] != ELFMAG1) return address - base;
    if (eh->e_type == ET_EXEC) return address;
    // The program headers lie in the first page, which is mapped.
    if (eh->e_phoff + std::uintptr_t{eh->e_phnum} * sizeof(Phdr) > 4096) return address - base;
    const auto *ph = reinterpret_cast<const Phdr *>(base + eh->e_phoff);
    for (unsigned i = 0; i < eh->e_phnum; ++i)
        if (ph[i].p_type == PT_LOAD)
            return address - base + (ph[i].p_vaddr & ~std::uintptr_t{4095});
    return address - base;
}
// GCOVR_EXCL_BR_STOP

} // namespace

// Each line of the maps is read into the object's own path, which it
// leaves holding the path of the line that holds the address: one buffer,
// since the refusal path may run on a small signal stack.  The object's
// start is known by its device and inode, which every mapping of it names.
bool find_object(std::uintptr_t address, mapped_object &o) noexcept {
    const long opened = sys::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (opened < 0) return false; // GCOVR_EXCL_LINE: no /proc
    const int fd = static_cast<int>(opened);
    char chunk[128], *const text = o.path;
    // The start's "DEV INODE ", as the kernel writes them.
    char start[48];
    start[0] = '\0';
    std::size_t used = 0, at = 0, got = 0;
    bool cut = false, found = false; // cut: the line is longer than `text`
    o.base = 0;
    o.length = 0;
    for (;;) {
        if (at == got) {
            const long n = sys::read(fd, chunk, sizeof chunk);
            if (n <= 0) break;
            at = 0, got = static_cast<std::size_t>(n);
        }
        const char c = chunk[at++];
        if (c != '\n') {
            if (used + 1 < sizeof o.path) {
                text[used++] = c;
            } else {
                cut = true;
            }
            continue;
        }
        text[used] = '\0';
        used = 0;
        const bool whole = !cut;
        cut = false;
        // start-end perms offset dev inode path, as the kernel writes them
        // (so the parsing's branches for other text are left uncovered).
        std::uintptr_t field[3];
        field[0] = field[1] = field[2] = 0; // not an initialiser: clang -O0 calls memset
        char *p = text;
        const char *perms = nullptr;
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
        char *const identity = p;
        // GCOVR_EXCL_BR_START
        for (int spaces = 0; *p != '\0' && (spaces < 2 || *p == ' '); ++p) spaces += *p == ' ';
        // GCOVR_EXCL_BR_STOP
        if (*p != '/') continue; // anonymous, or [stack] and the like
        const char held = *p;
        *p = '\0';
        // GCOVR_EXCL_BR_START: unreadable starts, identities too long, and
        // mappings of the address that follow no start
        if (field[2] == 0 && perms[0] == 'r' && p - identity < static_cast<long>(sizeof start)) {
            o.base = field[0];
            for (std::size_t i = 0; (start[i] = identity[i]) != '\0'; ++i) {}
        }
        // (A mapping of an object follows the start of that object.)
        const bool here = address >= field[0] && address < field[1] && same(identity, start);
        // GCOVR_EXCL_BR_STOP
        *p = held;
        if (here) {
            // A cut path names no file that could be opened.
            std::size_t i = 0;
            for (; p[i] != '\0'; ++i) o.path[i] = p[i];
            o.path[i] = '\0';
            o.length = i;
            found = whole;
            break;
        }
    }
    sys::close(fd);
    if (!found) o.path[0] = '\0', o.length = 0;
    return found;
}

void add_object(line &l, std::uintptr_t address) noexcept {
    mapped_object o;
    if (!find_object(address, o)) return;
    // The offset must fit, with the ")" after it: a path too long for the
    // line gives up its start, marked "...".
    constexpr std::size_t tail = sizeof ", +0x)" + 2 * sizeof address;
    const std::size_t room = sizeof l.text - 1 - l.size;
    l.add(", ");
    if (o.length + tail > room && room > tail + 3) {
        l.add("...");
        l.add(static_cast<const char *>(o.path) + o.length - (room - tail - 3));
    } else {
        l.add(static_cast<const char *>(o.path));
    }
    l.add("+");
    l.add_hex(link_address(o.base, address));
}

} // namespace insremque::internal

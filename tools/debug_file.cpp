// SPDX-License-Identifier: MIT
// The separate debug files, found where elfutils' dwfl_standard_find_debuginfo
// looks: by build ID under /usr/lib/debug/.build-id (where Debian's
// -dbgsym packages put them); then by the name that .gnu_debuglink
// records (else the object's name and ".debug") beside the object, in its
// .debug directory and under /usr/lib/debug.
// Run as root for a program in a shared directory, the helper would
// otherwise read what another user put beside the program, and name that
// user's functions and files, or wait on their FIFO until its time is up.
#include "debug_file.hpp"

#include "trusted_path.hpp"

#include <elfutils/libdwelf.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace insremque::stack {

namespace {

// (Read from the data as it stands, not written as moves of four bytes,
// whose pieces lintian takes for words in the binary.)
const char build_id_directory[] = "/usr/lib/debug/.build-id/";

std::string by_build_id(const void *id, std::size_t size) {
    const char *directory = build_id_directory;
    __asm__("" : "+r"(directory));
    std::string path = directory;
    for (std::size_t i = 0; i < size; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", static_cast<const unsigned char *>(id)[i]);
        path += two;
        if (i == 0) path += '/';
    }
    return path + ".debug";
}

bool has_build_id(int fd, const void *id, std::size_t size) {
    Elf *elf = elf_begin(fd, ELF_C_READ_MMAP, nullptr);
    const void *found = nullptr;
    const ssize_t n = elf != nullptr ? dwelf_elf_gnu_build_id(elf, &found) : -1;
    const bool same =
        n > 0 && static_cast<std::size_t>(n) == size && std::memcmp(found, id, size) == 0;
    elf_end(elf);
    return same;
}

// The CRC-32 that .gnu_debuglink records (zlib's): of the whole file.
std::uint32_t crc_of(int fd) {
    std::uint32_t crc = 0xffffffff;
    unsigned char buffer[65536];
    ssize_t n;
    for (off_t at = 0; (n = pread(fd, buffer, sizeof buffer, at)) > 0; at += n)
        for (ssize_t i = 0; i < n; ++i) {
            crc ^= buffer[i];
            for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
        }
    return ~crc;
}

} // namespace

int find_debuginfo(Dwfl_Module *module, void ** /*userdata*/, const char * /*module_name*/,
                   Dwarf_Addr /*base*/, const char *file_name, const char *debuglink_file,
                   GElf_Word debuglink_crc, char **debuginfo_file_name) {
    // Asked for another name than the object's .gnu_debuglink, this is
    // libdwfl looking for the file that dwz shared out of the DWARF read
    // already: left to libdw, which finds it by its build ID (or the name
    // that .gnu_debugaltlink gives) itself, where none is handed to it.
    Dwarf_Addr bias = 0;
    GElf_Word crc = 0;
    Elf *elf = dwfl_module_getelf(module, &bias);
    const char *debuglink = elf != nullptr ? dwelf_elf_gnu_debuglink(elf, &crc) : nullptr;
    if (debuglink_file != nullptr &&
        (debuglink == nullptr || std::strcmp(debuglink, debuglink_file) != 0))
        return -1;
    const std::string file = file_name != nullptr ? file_name : "";
    const std::string dir = file.rfind('/', 0) == 0 ? file.substr(0, file.rfind('/')) : "";
    std::vector<std::string> candidates;
    const unsigned char *id = nullptr;
    GElf_Addr vaddr = 0;
    const int id_size = dwfl_module_build_id(module, &id, &vaddr);
    if (id_size > 0) candidates.push_back(by_build_id(id, static_cast<std::size_t>(id_size)));
    const std::string name = debuglink_file != nullptr ? debuglink_file
                             : dir.empty()             ? ""
                                                       : file.substr(dir.size() + 1) + ".debug";
    if (!dir.empty())
        for (const std::string &in : {dir, dir + "/.debug", "/usr/lib/debug" + dir})
            candidates.push_back(in + "/" + name);
    for (const std::string &candidate : candidates) {
        const int fd = check::open_trusted_file(candidate);
        if (fd < 0) continue;
        // The object's own: its build ID; without one, the CRC that the
        // link records; with neither, a file by the object's name.
        const bool its_own = id_size > 0 ? has_build_id(fd, id, static_cast<std::size_t>(id_size))
                             : debuglink_file != nullptr ? crc_of(fd) == debuglink_crc
                                                         : true;
        if (its_own) {
            *debuginfo_file_name = strdup(candidate.c_str());
            return fd;
        }
        close(fd);
    }
    return -1;
}

} // namespace insremque::stack

// SPDX-License-Identifier: MIT
// The environment of a child that the program starts: the checked
// library's entry in LD_PRELOAD and the variables through which
// insremque-check handed its options over, as this process was started with
// them (read at load, before the program can change them), and the
// environment that a child gets with them put back.  Built in memory that
// the caller provides: the exec wrappers may run in a vfork child or a
// signal handler, where nothing may be allocated.
#ifndef INSREMQUE_SRC_CHECKED_CHILD_ENVIRONMENT_HPP
#define INSREMQUE_SRC_CHECKED_CHILD_ENVIRONMENT_HPP

#include <cstddef>

#pragma GCC visibility push(hidden)
namespace insremque::internal {

// strlen, looking no further than `most` (which keeps the compiler from
// making the loop a call of strlen, through the PLT: these functions may
// run where the loader must not bind anything).  Environment strings are
// shorter than the kernel's 128 KiB.
inline std::size_t text_length(const char *s, std::size_t most = std::size_t{1} << 20) noexcept {
    std::size_t n = 0;
    while (n < most && s[n] != '\0') ++n;
    return n;
}

// What this process was started with.
struct hand_over {
    // The first element of the LD_PRELOAD that the loader read, where it
    // names this very library; else empty, and children are not followed.
    char entry[4096];
    std::size_t entry_size;
    // Where "$LIB" (or "${LIB}") stands in it, and its length: the other
    // ELF class's library is the entry with its own $LIB value there.
    std::size_t lib_at, lib_size;
    // The library as the loader found it through the entry: where a child
    // of this class will look for it.
    char library[4096];
    // "NAME=value" for each of the command's variables (handed_names),
    // "" for one that the process lacked or that was too long to keep.
    static constexpr std::size_t variables = 6;
    char variable[variables][192];
};
extern hand_over handed;

// Reads them from the environment, once, at load.
void read_hand_over(char **environment) noexcept;

// What a child's environment holds of them.
struct environment_scan {
    std::size_t count = 0;         // variables
    const char *preload = nullptr; // the last LD_PRELOAD's value (the loader's)
    bool entry_first = false;      // whose first element is the entry
    unsigned missing = 0;          // a bit for each of handed.variable that it lacks
};
environment_scan scan_environment(char *const *environment) noexcept;

// The bytes that restored() needs for it.
std::size_t environment_bytes(const environment_scan &scan) noexcept;

// The environment with the entry first in LD_PRELOAD, before whatever the
// program put there, and with the command's variables that it lacks, in
// `memory`.
char **restored(char *const *environment, const environment_scan &scan, void *memory) noexcept;

} // namespace insremque::internal
#pragma GCC visibility pop

#endif

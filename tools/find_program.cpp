// SPDX-License-Identifier: MIT
// Finding the program as execvp does.  Never a shell builtin or function:
// there is no shell.
#include "decisions.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace insremque::check {

namespace {

bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool usable(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

} // namespace

found find_program(const std::string &name, const char *path_env) {
    if (name.empty()) return {refusal(not_found, "'': not found"), ""};
    if (name.find('/') != std::string::npos) {
        if (!exists(name)) return {refusal(not_found, name + ": not found"), ""};
        if (!usable(name)) return {refusal(not_executable, name + ": not executable"), ""};
        return {{}, name};
    }
    // The C library's execvp searches this where PATH is unset.
    const std::string dirs = path_env != nullptr ? path_env : "/bin:/usr/bin";
    bool seen = false; // a file of that name that cannot be run
    for (std::size_t at = 0;;) {
        const std::size_t colon = dirs.find(':', at);
        const std::string dir =
            dirs.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        std::string candidate = dir;
        if (candidate.empty()) candidate = ".";
        candidate += "/" + name;
        if (usable(candidate)) return {{}, candidate};
        seen = seen || exists(candidate);
        if (colon == std::string::npos) break;
        at = colon + 1;
    }
    if (seen) return {refusal(not_executable, name + ": not executable"), ""};
    return {refusal(not_found, name + ": not found"), ""};
}

} // namespace insremque::check

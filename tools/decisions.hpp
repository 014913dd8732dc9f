// SPDX-License-Identifier: MIT
// What insremque-check decides before it runs a program, each decision a
// value (a verdict, and what it found), so that main() only parses,
// decides and execs, and each rule can be tested on its own.
#ifndef INSREMQUE_TOOLS_DECISIONS_HPP
#define INSREMQUE_TOOLS_DECISIONS_HPP

#include <string>
#include <vector>

#include <sys/stat.h>

namespace insremque::check {

// The exit statuses of the refusals (insremque-check(1) lists them).
enum status : int {
    ok = 0,
    usage_error = 2,
    log_unusable = 120,
    path_unusable = 121,
    library_missing = 122,
    unreadable = 123,
    privileged = 124,
    not_dynamic = 125, // nothing that preloading reaches: static, foreign, malformed
    not_executable = 126,
    not_found = 127,
};

// Text for a line of the command's: a control character or DEL (in a name
// that the text quotes) as '?', so that it can neither end the line nor
// forge another, nor reach a terminal, as the library writes names.
inline std::string printable(std::string text) {
    for (char &c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return text;
}

// A decision: ok, or a refusal with its status and one line that says why.
struct verdict {
    int status = ok;
    std::string message;
    explicit operator bool() const { return status == ok; }
};
inline verdict refusal(int status, std::string message) {
    return {status, printable(std::move(message))};
}

// The command line.
struct arguments {
    verdict outcome;      // a usage error, or ok
    bool help = false;    // --help: print the usage and exit 0
    bool version = false; // --version
    bool keep_going = false;
    // --error-exitcode N: the status of a run in which a refused call was
    // let pass; 0 for none.  Never one of the command's own statuses.
    int error_exitcode = 0;
    int callers = -1; // --callers N: how many callers a report names; -1: unset
    // --trace-children=no: the library leaves the environment of the
    // program's children as the program gives it.
    bool trace_children = true;
    bool has_log = false;
    std::string log; // --log FILE, or INSREMQUE_CHECK_LOG
    int program = 0; // argv index of the program, when outcome is ok
};
// `log_env` is INSREMQUE_CHECK_LOG's value, or null.
arguments parse_arguments(int argc, const char *const *argv, const char *log_env);

// The program as execvp finds it: a name with a slash as it stands, else
// the first executable regular file of that name in `path_env` (PATH, or
// null when it is unset), where an empty entry is the current directory.
struct found {
    verdict outcome;
    std::string path;
};
found find_program(const std::string &name, const char *path_env);

// What the kernel will run for `path`: the file itself, or the interpreter
// that its #! lines name, to the kernel's own depth.  Refuses what
// preloading cannot reach.  `shown` is the name used in messages.
struct examined {
    verdict outcome;
    int elf_class = 0;                 // ELFCLASS32 or ELFCLASS64
    std::vector<std::string> warnings; // lines to print, the program runs
};
examined examine(const std::string &shown, const std::string &path);

// Whether preloading reaches a program that a process of `ids` runs from a
// file of `st` (with file capabilities, or not): the kernel runs it with
// AT_SECURE, where the loader ignores LD_PRELOAD, when the exec gives it
// rights that the caller's real IDs lack.
struct credentials {
    uid_t uid, euid;
    gid_t gid, egid;
};
verdict privileges(const std::string &shown, const struct stat &st, bool capabilities,
                   const credentials &ids);

// The LD_PRELOAD entry for the checked library under `preload_dir` (the
// directory with one link per value of the loader's $LIB), for programs of
// `elf_class`: every link of that class must lead to a checked library of
// that class, and the path must reach the loader as it stands.  `counting`:
// the library that counts calls, which the summary needs.
struct preload {
    verdict outcome;
    std::string entry;
};
preload preload_entry(const std::string &preload_dir, int elf_class, bool counting = false);

// LD_PRELOAD for the program: the checked library first, then what the
// user preloads, from the environment's last LD_PRELOAD (the one that the
// loader reads).  Every LD_PRELOAD in `environment` is removed; the
// result is the one value to set.
std::string preload_value(const std::string &entry, std::vector<std::string> &environment);

// The log, opened once, here, for every process of the program: a path
// (a relative one from the current directory) whose every directory and
// the file itself belong to this user or to root, with no link on the way
// that another user owns, and that no other user can swap (a directory
// that others can write must be sticky; see trusted_path.hpp).  Created
// with mode 0600 where it is missing.
struct log_file {
    verdict outcome;
    int fd = -1;
};
log_file open_log(const std::string &path);

} // namespace insremque::check

#endif

// SPDX-License-Identifier: MIT
// The default report's options, and the log that they may name.
#ifndef INSREMQUE_SRC_CHECKED_OPTIONS_HPP
#define INSREMQUE_SRC_CHECKED_OPTIONS_HPP

#include "../environment.hpp"
#include "line.hpp"

#include <sys/types.h>

#ifndef INSREMQUE_PRELOAD
#define INSREMQUE_PRELOAD 0
#endif

// Hidden in declarations too, so that 32-bit x86 position-independent code
// calls and reaches them directly, with no GOT or PLT in between.
#pragma GCC visibility push(hidden)
namespace insremque::internal {

// INSREMQUE_CHECK_KEEP_GOING's value: 1, yes or true go on after a refused
// call; 0, no, false and the empty string abort, as anything else does,
// of which the library warns.
enum class keep_going_word { yes, no, neither };
INSREMQUE_EARLY keep_going_word keep_going_value(const char *v) noexcept {
    if (same(v, "1") || same(v, "yes") || same(v, "true")) return keep_going_word::yes;
    if (same(v, "") || same(v, "0") || same(v, "no") || same(v, "false"))
        return keep_going_word::no;
    return keep_going_word::neither;
}

// Read once, when the library is loaded (when a program that links the
// archive starts, or when the loader preloads the shared build): a program
// that edits or clears its environment later changes nothing, and the
// report path reads no environment.
struct options {
    bool keep_going = false;
    int log = -1; // -1: standard error
    // What the log was when it was opened: a program may close it and open
    // another file under the same number, which must not get the reports.
    unsigned long long log_dev = 0, log_ino = 0;
    // What insremque-check handed over but this process no longer had
    // (see note_lost_hand_over): the log, and the run's count where
    // --error-exitcode reads it.
    bool log_lost = false;
#if INSREMQUE_PRELOAD
    bool count_lost = false;
#endif
    // The ID of the process that owns this memory, in a page that fork
    // wipes (see shares_parents_memory); null where the kernel cannot.
    long *memory_owner = nullptr;
    // How many callers above the call site a report names, and the helper
    // that finds them ("" for none): beside the preloaded library, or the
    // one installed with the archive.
    unsigned callers = INSREMQUE_CALLERS_DEFAULT;
    char stack_helper[sizeof line::text] = "";
    long stack_helper_error = 0; // -errno: why it cannot be run
#if INSREMQUE_PRELOAD
    const char *program = ""; // the invoked name, for the verdict
    // Whether the options that decide whether calls are counted (see
    // count_calls in summary.hpp) have been read.
    bool counting_known = false;
    // --error-exitcode: the status that a process exits with, after its
    // summary, when it let refusals pass, or when it is the run's first
    // process and any process of the run did; 0 for none.
    int error_exitcode = 0;
    // --trace-children: whether a child whose environment lost the checked
    // library gets it back.
    bool trace_children = true;
    // The run's first process, and the counts shared by all its processes.
    pid_t run_pid = 0;
    insremque_run_counts *run = nullptr;
#endif
};
extern options opts;

// Reads the options, if that has not been done yet: the library does it
// when it is loaded, but a constructor of another library may make a
// refused call before that.
void load_options() noexcept;

// The log while it is the file that was opened, else standard error.
int report_fd() noexcept;

// Before a report: where the log or the run's count that insremque-check
// handed over is gone from this process, says so on standard error, once.
void note_lost_hand_over() noexcept;

// This process owns its memory (a fork child, after the fork).
void own_memory() noexcept;

// Whether this process runs in another's memory: a vfork child, whose
// refusals and counts must not be taken for its parent's.
bool shares_parents_memory() noexcept;

// Writes a report line to report_fd(), and to standard error should that
// write fail (a full disk, a log closed under it).
void write_report(line &l) noexcept;

} // namespace insremque::internal
#pragma GCC visibility pop

#endif

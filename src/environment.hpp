// SPDX-License-Identifier: MIT
// The environment variables through which insremque-check hands its
// options to the checked library that it preloads: named once, here, for
// the library and the command.
#ifndef INSREMQUE_SRC_ENVIRONMENT_HPP
#define INSREMQUE_SRC_ENVIRONMENT_HPP

#define INSREMQUE_ENV_KEEP_GOING "INSREMQUE_CHECK_KEEP_GOING"
#define INSREMQUE_ENV_LOG "INSREMQUE_CHECK_LOG"
#define INSREMQUE_ENV_CALLERS "INSREMQUE_CHECK_CALLERS"
// The helper that a program linked with the checked archive runs to name
// a report's callers, in place of the one installed with it.
#define INSREMQUE_ENV_STACK_HELPER "INSREMQUE_CHECK_STACK_HELPER"
// The most callers that a report names, and how many by default.
#define INSREMQUE_CALLERS_MAX 100
#define INSREMQUE_CALLERS_DEFAULT 8
// A number above, as text.
#define INSREMQUE_TEXT(n) INSREMQUE_TEXT_(n)
#define INSREMQUE_TEXT_(n) #n
// The log that insremque-check opened, handed to every process of the
// program as "FD:DEV:INO:PID": the descriptor, the file that it must be,
// and the run's first process, which holds it ("FD:DEV:INO" where it
// comes from elsewhere).
#define INSREMQUE_ENV_LOG_FD "INSREMQUE_CHECK_LOG_FD"
// --trace-children: "no", and the library leaves the environment of the
// program's children as the program gives it; "yes" (the default), and it
// puts the checked library back into a child's LD_PRELOAD.
#define INSREMQUE_ENV_TRACE_CHILDREN "INSREMQUE_CHECK_TRACE_CHILDREN"
// The run, handed to every process as "PID:FD:DEV:INO": its first process
// (the command's own, which exec keeps), and the counts that all its
// processes share (below), which the first reads at exit.
#define INSREMQUE_ENV_RUN "INSREMQUE_CHECK_RUN"
// --error-exitcode's status, 1 to 255.
#define INSREMQUE_ENV_ERROR_EXITCODE "INSREMQUE_CHECK_ERROR_EXITCODE"

// The run's counts: a file of this size that every process maps.
struct insremque_run_counts {
    unsigned refusals;    // refused calls, let pass or aborted on
    unsigned checked;     // processes that the library checks
    unsigned not_checked; // processes that it names as not checked
};

#endif

// SPDX-License-Identifier: MIT
// The command line: options, then the program and its arguments.
#include "decisions.hpp"

namespace insremque::check {

arguments parse_arguments(int argc, const char *const *argv, const char *log_env) {
    arguments a;
    if (log_env != nullptr) a.has_log = true, a.log = log_env;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        } else if (arg == "--keep-going") {
            a.keep_going = true;
        } else if (arg == "--log") {
            if (++i == argc) {
                a.outcome = refusal(usage_error, "--log needs a file");
                return a;
            }
            a.has_log = true, a.log = argv[i];
        } else if (arg.rfind("--log=", 0) == 0) {
            a.has_log = true, a.log = arg.substr(6);
        } else if (arg == "--help") {
            a.help = true;
            return a;
        } else if (arg == "--version") {
            a.version = true;
            return a;
        } else if (arg.size() > 1 && arg[0] == '-') {
            a.outcome = refusal(usage_error, "unknown option " + arg);
            return a;
        } else {
            break;
        }
    }
    // No program: the usage alone says what is missing.
    if (i == argc) a.outcome = refusal(usage_error, "");
    a.program = i;
    return a;
}

} // namespace insremque::check

// SPDX-License-Identifier: MIT
// The command line: options, then the program and its arguments.
#include "decisions.hpp"

namespace insremque::check {

namespace {

// --error-exitcode's value: a status from 1 to 255 that the command never
// exits with itself, so that a caller can tell the three apart; 0 if not.
int exit_code(const std::string &value) {
    if (value.empty() || value.size() > 3 || value.find_first_not_of("0123456789") != value.npos)
        return 0;
    const int n = std::stoi(value);
    const bool own = n == usage_error || (n >= log_unusable && n <= not_found);
    return n >= 1 && n <= 255 && !own ? n : 0;
}

} // namespace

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
        } else if (arg == "--error-exitcode" || arg.rfind("--error-exitcode=", 0) == 0) {
            std::string value;
            if (arg.size() > 16) {
                value = arg.substr(17);
            } else if (++i < argc) {
                value = argv[i];
            }
            a.error_exitcode = exit_code(value);
            if (a.error_exitcode == 0) {
                a.outcome = refusal(usage_error, "--error-exitcode needs a status from 1 to 255 "
                                                 "that is not one of the command's own (2, "
                                                 "120-127): [" +
                                                     value + "]");
                return a;
            }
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

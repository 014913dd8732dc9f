// SPDX-License-Identifier: MIT
// The command line: options, then the program and its arguments.
#include "decisions.hpp"

#include "../src/environment.hpp"

namespace insremque::check {

namespace {

// A number from 0 to `most`, or -1.
int bounded(const std::string &value, int most) {
    // The length limit comes before std::stoi, so the conversion cannot overflow or throw; the
    // digit check turns away signs and spaces. Leading zeros pass: "007" gives 7.
    if (value.empty() || value.size() > 3 || value.find_first_not_of("0123456789") != value.npos)
        return -1;
    const int n = std::stoi(value);
    return n <= most ? n : -1;
}

// The value of an option that takes one, as the next word or after "=".
std::string value_of(const std::string &arg, std::size_t name, int argc, const char *const *argv,
                     int &i) {
    // `name` is the length of the option's name, dashes included, so the "=" stands at that index:
    // "--callers=5" with 9 gives "5".
    if (arg.size() > name) return arg.substr(name + 1);
    // `i` is the caller's loop index, moved here so that the loop does not read the value as an
    // option. With no word left the result is empty, which each caller refuses.
    return ++i < argc ? argv[i] : "";
}

// --error-exitcode's value: a status from 1 to 255 that the command never
// exits with itself, so that a caller can tell the three apart; 0 if not.
int exit_code(const std::string &value) {
    const int n = bounded(value, 255);
    // A bad number arrives as -1 and falls to the `n >= 1` test below, as 0 does.
    const bool own = n == usage_error || (n >= log_unusable && n <= not_found);
    return n >= 1 && !own ? n : 0;
}

} // namespace

arguments parse_arguments(int argc, const char *const *argv, const char *log_env) {
    arguments a;
    // Set before the options are read, so that --log replaces the environment's file.
    if (log_env != nullptr) a.has_log = true, a.log = log_env;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            // Steps past "--", so that the next word is the program even if it begins with a dash.
            ++i;
            break;
        } else if (arg == "--keep-going") {
            a.keep_going = true;
        } else if (arg == "--log") {
            // The next word is the file whatever it looks like, even another option.
            if (++i == argc) {
                a.outcome = refusal(usage_error, "--log needs a file");
                return a;
            }
            a.has_log = true, a.log = argv[i];
        } else if (arg == "--callers" || arg.rfind("--callers=", 0) == 0) {
            const std::string value = value_of(arg, 9, argc, argv, i);
            a.callers = bounded(value, INSREMQUE_CALLERS_MAX);
            if (a.callers < 0) {
                a.outcome = refusal(usage_error, "--callers needs a number from 0 to " +
                                                     std::to_string(INSREMQUE_CALLERS_MAX) + ": [" +
                                                     value + "]");
                return a;
            }
        } else if (arg == "--error-exitcode" || arg.rfind("--error-exitcode=", 0) == 0) {
            const std::string value = value_of(arg, 16, argc, argv, i);
            a.error_exitcode = exit_code(value);
            if (a.error_exitcode == 0) {
                a.outcome = refusal(usage_error, "--error-exitcode needs a status from 1 to 255 "
                                                 "that is not one of the command's own (2, "
                                                 "120-127): [" +
                                                     value + "]");
                return a;
            }
        } else if (arg == "--trace-children" || arg.rfind("--trace-children=", 0) == 0) {
            const std::string value = value_of(arg, 16, argc, argv, i);
            if (value != "yes" && value != "no") {
                a.outcome =
                    refusal(usage_error, "--trace-children needs yes or no: [" + value + "]");
                return a;
            }
            a.trace_children = value == "yes";
        } else if (arg.rfind("--log=", 0) == 0) {
            a.has_log = true, a.log = arg.substr(6);
        } else if (arg == "--help") {
            a.help = true;
            // Returns at once: later words are not checked, and no program is needed.
            return a;
        } else if (arg == "--version") {
            a.version = true;
            return a;
        } else if (arg.size() > 1 && arg[0] == '-') {
            a.outcome = refusal(usage_error, "unknown option " + arg);
            return a;
        } else {
            // The first plain word ends the options, so the program keeps its own: in
            // "--keep-going ls --help", --help goes to ls.
            break;
        }
    }
    // No program: the usage alone says what is missing.
    if (i == argc) a.outcome = refusal(usage_error, "");
    // An index into argv; the program's arguments follow it.
    a.program = i;
    return a;
}

} // namespace insremque::check

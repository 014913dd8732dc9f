// SPDX-License-Identifier: MIT
// A child's environment with the checked library's entry and the command's
// variables put back (see child_environment.hpp).
#include "child_environment.hpp"

#include "../environment.hpp"

#include <dlfcn.h>

namespace insremque::internal {

hand_over handed;

namespace {

constexpr const char *handed_names[hand_over::variables] = {
    INSREMQUE_ENV_KEEP_GOING, INSREMQUE_ENV_CALLERS,        INSREMQUE_ENV_LOG_FD,
    INSREMQUE_ENV_RUN,        INSREMQUE_ENV_ERROR_EXITCODE, INSREMQUE_ENV_TRACE_CHILDREN};

constexpr char preload_name[] = "LD_PRELOAD=";
constexpr std::size_t preload_name_size = sizeof preload_name - 1;

// Where `s` begins with `prefix`, what follows it; else null.
const char *after(const char *s, const char *prefix) noexcept {
    while (*prefix != '\0' && *prefix == *s) ++prefix, ++s;
    return *prefix == '\0' ? s : nullptr;
}

// The loader splits LD_PRELOAD at spaces and colons.
bool separator(char c) noexcept { return c == ' ' || c == ':'; }

// The first element of an LD_PRELOAD value: [*begin, *end).
void first_element(const char *value, const char *&begin, const char *&end) noexcept {
    while (separator(*value)) ++value;
    begin = value;
    while (*value != '\0' && !separator(*value)) ++value;
    end = value;
}

// How long the $LIB at `p` is (the loader expands "$LIB" and "${LIB}"), or 0.
std::size_t lib_token(const char *p) noexcept {
    if (after(p, "$LIB") != nullptr) return 4;
    if (after(p, "${LIB}") != nullptr) return 6;
    return 0;
}

// Whether the loader's expansion of `pattern` may be `text`: each $LIB in
// it stands for a non-empty part.
bool expands_to(const char *pattern, const char *text) noexcept {
    for (;; ++pattern, ++text) {
        if (const std::size_t token = lib_token(pattern)) {
            if (*text == '\0') return false;
            for (const char *rest = text + 1;; ++rest) {
                if (expands_to(pattern + token, rest)) return true;
                if (*rest == '\0') return false;
            }
        }
        if (*pattern != *text) return false;
        if (*pattern == '\0') return true;
    }
}

// Copies `n` bytes and a NUL.  (A loop that stops at a NUL too, which the
// compiler does not make a call of memcpy.)
char *copy(char *to, const char *from, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n && from[i] != '\0'; ++i) *to++ = from[i];
    *to = '\0';
    return to;
}

} // namespace

void read_hand_over(char **environment) noexcept {
    const char *preload = nullptr;
    for (char **e = environment; e != nullptr && *e != nullptr; ++e) {
        if (const char *value = after(*e, preload_name)) preload = value;
        for (std::size_t i = 0; i < hand_over::variables; ++i) {
            const char *value = after(*e, handed_names[i]);
            const std::size_t size = value != nullptr ? text_length(*e) : 0;
            // (The first definition, as the options take it.)
            if (value != nullptr && *value == '=' && size < sizeof handed.variable[i] &&
                handed.variable[i][0] == '\0')
                copy(handed.variable[i], *e, size);
        }
    }
    handed.entry_size = 0;
    if (preload == nullptr) return;
    const char *begin, *end;
    first_element(preload, begin, end);
    const auto size = static_cast<std::size_t>(end - begin);
    if (size == 0 || size >= sizeof handed.entry) return;
    copy(handed.entry, begin, size);
    // The loader's name for this library: the entry, with $LIB expanded.
    Dl_info self;
    if (dladdr(&handed, &self) == 0 || self.dli_fname == nullptr ||
        !expands_to(handed.entry, self.dli_fname)) {
        handed.entry[0] = '\0';
        return;
    }
    const std::size_t found = text_length(self.dli_fname);
    if (found >= sizeof handed.library) {
        handed.entry[0] = '\0';
        return;
    }
    copy(handed.library, self.dli_fname, found);
    handed.entry_size = size;
    handed.lib_size = 0;
    for (std::size_t i = 0; i < size; ++i)
        if ((handed.lib_size = lib_token(handed.entry + i)) != 0) {
            handed.lib_at = i;
            break;
        }
}

environment_scan scan_environment(char *const *environment) noexcept {
    environment_scan scan;
    unsigned present = 0;
    for (char *const *e = environment; e != nullptr && *e != nullptr; ++e, ++scan.count) {
        if (const char *value = after(*e, preload_name)) scan.preload = value;
        for (std::size_t i = 0; i < hand_over::variables; ++i) {
            const char *value = after(*e, handed_names[i]);
            if (value != nullptr && *value == '=') present |= 1u << i;
        }
    }
    for (std::size_t i = 0; i < hand_over::variables; ++i)
        if ((present & 1u << i) == 0 && handed.variable[i][0] != '\0') scan.missing |= 1u << i;
    if (scan.preload != nullptr) {
        const char *begin, *end;
        first_element(scan.preload, begin, end);
        const auto size = static_cast<std::size_t>(end - begin);
        scan.entry_first = size == handed.entry_size;
        for (std::size_t i = 0; scan.entry_first && i < size; ++i)
            scan.entry_first = begin[i] == handed.entry[i];
    }
    return scan;
}

std::size_t environment_bytes(const environment_scan &scan) noexcept {
    // The array (the variables, LD_PRELOAD, the ones put back, the null),
    // then LD_PRELOAD's new definition: its name, the entry, a space and
    // the old value.
    const std::size_t pointers = scan.count + 2 + hand_over::variables;
    const std::size_t old = scan.preload != nullptr ? text_length(scan.preload) : 0;
    return pointers * sizeof(char *) + preload_name_size + handed.entry_size + 1 + old + 1;
}

namespace {

// The array, with the LD_PRELOAD that the loader reads replaced by
// `preload`, every other LD_PRELOAD dropped, and the command's variables
// that it lacks added.
char **rebuilt(char *const *environment, const environment_scan &scan, char **to,
               char *preload) noexcept {
    char **const start = to;
    for (char *const *e = environment; e != nullptr && *e != nullptr; ++e) {
        if (after(*e, preload_name) == nullptr) {
            *to++ = *e;
        } else if (*e + preload_name_size == scan.preload) {
            *to++ = preload;
        }
    }
    if (scan.preload == nullptr) *to++ = preload;
    for (std::size_t i = 0; i < hand_over::variables; ++i)
        if ((scan.missing & 1u << i) != 0) *to++ = handed.variable[i];
    *to = nullptr;
    return start;
}

} // namespace

char **restored(char *const *environment, const environment_scan &scan, void *memory) noexcept {
    char **const array = static_cast<char **>(memory);
    char *const text = reinterpret_cast<char *>(array + scan.count + 2 + hand_over::variables);
    char *p = copy(text, preload_name, preload_name_size);
    p = copy(p, handed.entry, handed.entry_size);
    // What the program put there follows, where it holds any element.
    const char *rest = scan.preload;
    if (rest != nullptr) {
        const char *begin, *end;
        first_element(rest, begin, end);
        if (begin != end) {
            *p++ = ' ';
            copy(p, rest, text_length(rest));
        }
    }
    return rebuilt(environment, scan, array, text);
}

} // namespace insremque::internal

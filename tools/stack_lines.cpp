// SPDX-License-Identifier: MIT
// The helper's lines: control characters made harmless, and too long a
// line shortened where it can spare it.
#include "stack_lines.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace insremque::stack {

namespace {

// A byte inside a UTF-8 character, where a cut would leave half of it.
bool inside(const std::string &s, std::size_t at) {
    return at < s.size() && (static_cast<unsigned char>(s[at]) & 0xc0) == 0x80;
}

// `s` in at most `n` bytes (n >= 3): its start and its end, "..." between.
std::string middle_cut(const std::string &s, std::size_t n) {
    if (s.size() <= n) return s;
    const std::size_t keep = n - 3;
    std::size_t head = keep - keep / 2, tail = s.size() - keep / 2;
    while (head > 0 && inside(s, head)) --head;
    while (inside(s, tail)) ++tail;
    return s.substr(0, head) + "..." + s.substr(tail);
}

// `s` in at most `n` bytes (n >= 3): "..." and its end.
std::string start_cut(const std::string &s, std::size_t n) {
    if (s.size() <= n) return s;
    std::size_t tail = s.size() - (n - 3);
    while (inside(s, tail)) ++tail;
    return "..." + s.substr(tail);
}

} // namespace

std::string printable(std::string text) {
    for (char &c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return text;
}

std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIx64, value);
    return text;
}

std::string frame_line(const char *word, std::uint64_t pc, const std::string &function,
                       const std::string &where) {
    std::string f = printable(function), w = printable(where);
    const std::string head = std::string("    ") + word + " " + hex(pc) + ": ";
    // What the two may take: the line less its head, " (", ")" and the
    // newline.
    const std::size_t room = line_max - head.size() - 4;
    if (f.size() + w.size() > room) {
        // Each keeps what it needs of its half, and the other has the rest.
        const std::size_t half = room / 2;
        f = middle_cut(f, std::max(half, room - std::min(w.size(), room)));
        w = start_cut(w, room - f.size());
    }
    return head + f + " (" + w + ")\n";
}

std::string no_callers_line(const std::string &reason) {
    const std::string head = "    (no callers: ";
    return head + middle_cut(printable(reason), line_max - head.size() - 2) + ")\n";
}

} // namespace insremque::stack

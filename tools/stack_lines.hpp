// SPDX-License-Identifier: MIT
// The lines that insremque-stack writes, each one line whatever the text
// from outside (names and paths from the objects and their debug
// information), so that none can forge a line of the report, and each
// short enough for the line that the refusing process puts it in.
#ifndef INSREMQUE_TOOLS_STACK_LINES_HPP
#define INSREMQUE_TOOLS_STACK_LINES_HPP

#include <cstdint>
#include <string>

namespace insremque::stack {

// The most bytes of a line, its newline included.
constexpr std::size_t line_max = 200;

// `text` with every control character (below 0x20, and 0x7f) as '?'.
std::string printable(std::string text);

// "0x" and the hexadecimal digits.
std::string hex(std::uint64_t value);

// A frame, "    at 0x401196: queue_push (timers.c:12)\n" (`word` "at" for
// the call site, "by" for its callers), where `where` is the file and line
// of the call, or the object and offset.  Too long a line keeps its ending
// words: the function loses the middle of its name, the file or object
// the start of its path, each marked "...", and the address stays whole.
std::string frame_line(const char *word, std::uint64_t pc, const std::string &function,
                       const std::string &where);

// "    (no callers: REASON)\n".
std::string no_callers_line(const std::string &reason);

} // namespace insremque::stack

#endif

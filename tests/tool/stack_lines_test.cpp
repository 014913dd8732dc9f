// SPDX-License-Identifier: MIT
// insremque-stack's lines, one case a row: control characters from names
// and paths, and lines too long, which keep their ending words.  (The
// helper on real programs: check_stack.sh.)
#include "stack_lines.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

using namespace insremque::stack;

namespace {

// The most bytes of a line, its newline counted.
constexpr std::size_t most = 200;

// `s` is whole UTF-8: no character cut in two.
bool whole_utf8(const std::string &s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80       ? 1
                              : c >> 5 == 6  ? 2
                              : c >> 4 == 14 ? 3
                              : c >> 3 == 30 ? 4
                                             : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return false;
        i += n;
    }
    return true;
}

struct Frame {
    const char *name;
    std::string function, where;
    std::string line; // the whole line, or, for a long one, its start ...
    std::string end;  // ... and its end
};

class FrameLine : public ::testing::TestWithParam<Frame> {};

const std::string f300 = "begin" + std::string(290, 'f') + "close";
const std::string path300 = "/root" + std::string(280, 'd') + "/callers.c:12";
const std::string head = "    at 0xffffffffffffffff: ";

const Frame kFrames[] = {
    {"as it is", "queue_push", "timers.c:12", head + "queue_push (timers.c:12)\n", ""},
    {"no object", "???", "in no object", head + "??? (in no object)\n", ""},
    {"control characters", std::string("a\nb\033c\177d\001"), std::string("/x\n==1== y/t.c:3"),
     head + "a?b?c?d? (/x?==1== y/t.c:3)\n", ""},
    {"bytes above 0x7f kept", "caf\xc3\xa9", "t.c:1", head + "caf\xc3\xa9 (t.c:1)\n", ""},
    {"a long function", f300, "callers.c:12", head + "beginf", "fclose (callers.c:12)\n"},
    {"a long path", "queue_push", path300, head + "queue_push (...d", "d/callers.c:12)\n"},
    {"both long", f300, path300, head + "beginf", "d/callers.c:12)\n"},
    {"a long object", "???", "/opt" + std::string(300, 'o') + "/prog+0x11bb", head + "??? (...o",
     "o/prog+0x11bb)\n"},
    // Never a cut inside a character, even where no character is whole.
    {"no whole character", std::string(300, '\x80'), "t.c:1", head + "... (t.c:1)\n", ""},
};

TEST_P(FrameLine, Text) {
    const Frame &c = GetParam();
    const std::string l = frame_line("at", 0xffffffffffffffffu, c.function, c.where);
    EXPECT_LE(l.size(), most) << l;
    EXPECT_EQ(l.find('\n'), l.size() - 1) << l;
    if (c.end.empty()) {
        EXPECT_EQ(l, c.line);
        return;
    }
    EXPECT_EQ(l.rfind(c.line, 0), 0u) << l;
    EXPECT_EQ(l.compare(l.size() - c.end.size(), c.end.size(), c.end), 0) << l;
    EXPECT_NE(l.find("..."), std::string::npos) << l;
    EXPECT_GE(l.size(), most - 1) << "room left unused: " << l;
}

std::string row_name(const ::testing::TestParamInfo<Frame> &row) {
    std::string name = row.param.name;
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}
void PrintTo(const Frame &row, std::ostream *os) { *os << row.name; }

INSTANTIATE_TEST_SUITE_P(Table, FrameLine, ::testing::ValuesIn(kFrames), row_name);

// Characters of several bytes are never cut in two, at either cut.
TEST(FrameLine, WholeCharacters) {
    for (const std::string c : {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"})
        for (std::size_t pad = 0; pad < 4; ++pad) {
            std::string function(pad, 'x'), path = "/" + std::string(pad, 'y');
            for (int i = 0; i < 100; ++i) function += c, path += c;
            const std::string l = frame_line("by", 0x401196, function, path + "/t.c:7");
            EXPECT_LE(l.size(), most);
            EXPECT_TRUE(whole_utf8(l)) << l;
        }
}

TEST(NoCallersLine, Text) {
    EXPECT_EQ(no_callers_line("cannot unwind the thread: Operation not permitted"),
              "    (no callers: cannot unwind the thread: Operation not permitted)\n");
    EXPECT_EQ(no_callers_line("a\nb"), "    (no callers: a?b)\n");
    const std::string l = no_callers_line("start" + std::string(300, 'r') + "end");
    EXPECT_EQ(l.size(), most);
    EXPECT_EQ(l.rfind("    (no callers: startr", 0), 0u);
    EXPECT_EQ(l.compare(l.size() - 6, 6, "rend)\n"), 0) << l;
}

} // namespace

// SPDX-License-Identifier: MIT
// The edge cases of insque and remque as one table, shared by the runtime
// tests (on guarded memory) and the compile-time tests of the typed
// interface.
#ifndef INSREMQUE_TEST_EDGE_CASES_HPP
#define INSREMQUE_TEST_EDGE_CASES_HPP

namespace edge {

inline constexpr int kElements = 4; // A, B, C, X
inline constexpr char kNames[] = "ABCX";

constexpr int index_of(char c) {
    for (int i = 0; i < kElements; ++i)
        if (kNames[i] == c) return i;
    return -1;
}

// Links are written as two characters, forward then backward: a letter
// names an element, '-' is null, '?' a stale value pointing at unmapped
// memory (for an element whose old links must not be read).  A null
// string marks an element outside the case, whose links are both null.
constexpr const char *links_of(const char *written) { return written ? written : "--"; }

struct Case {
    const char *name;
    const char *before[kElements];
    char op;   // 'i': insque(element, pred); 'r': remque(element)
    char arg;  // the element
    char pred; // insque's predecessor, '-' for null
    const char *after[kElements];
    const char *read_only; // elements the call must not write
};

// One case a line, laid out by hand.
// clang-format off
inline constexpr Case kCases[] = {
    {"insert in the middle of a linear queue",
     {"B-", "-A", nullptr, "??"}, 'i', 'X', 'A', {"X-", "-X", nullptr, "BA"}, "C"},
    {"insert after the last element",
     {"B-", "-A", nullptr, "??"}, 'i', 'X', 'B', {"B-", "XA", nullptr, "-B"}, "AC"},
    {"insert after a lone linear element",
     {"--", nullptr, nullptr, "??"}, 'i', 'X', 'A', {"X-", nullptr, nullptr, "-A"}, "BC"},
    {"insert into a one-element ring",
     {"AA", nullptr, nullptr, "??"}, 'i', 'X', 'A', {"XX", nullptr, nullptr, "AA"}, "BC"},
    {"insert into a three-element ring",
     {"BC", "CA", "AB", "??"}, 'i', 'X', 'C', {"BX", "CA", "XB", "AC"}, "B"},
    {"stale links naming another queue are ignored",
     {"B-", "-A", "CC", "CC"}, 'i', 'X', 'A', {"X-", "-X", "CC", "BA"}, "C"},
    {"null predecessor starts a linear queue",
     {"B-", "-A", "CC", "??"}, 'i', 'X', '-', {"B-", "-A", "CC", "--"}, "ABC"},
    {"remove from the middle of a linear queue",
     {"B-", "CA", "-B", nullptr}, 'r', 'B', 0, {"C-", "CA", "-A", nullptr}, "BX"},
    {"remove the first element",
     {"B-", "-A", nullptr, nullptr}, 'r', 'A', 0, {"B-", "--", nullptr, nullptr}, "ACX"},
    {"remove the last element",
     {"B-", "-A", nullptr, nullptr}, 'r', 'B', 0, {"--", "-A", nullptr, nullptr}, "BCX"},
    {"remove a lone linear element",
     {"--", nullptr, nullptr, nullptr}, 'r', 'A', 0, {"--", nullptr, nullptr, nullptr}, "ABCX"},
    {"remove the only element of a ring",
     {"AA", nullptr, nullptr, nullptr}, 'r', 'A', 0, {"AA", nullptr, nullptr, nullptr}, "BCX"},
    {"remove from a two-element ring",
     {"BB", "AA", nullptr, nullptr}, 'r', 'B', 0, {"AA", "AA", nullptr, nullptr}, "BCX"},
    {"remove from a three-element ring",
     {"BC", "CA", "AB", nullptr}, 'r', 'B', 0, {"CC", "CA", "AA", nullptr}, "BX"},
};
// clang-format on

} // namespace edge

#endif

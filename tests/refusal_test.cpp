// SPDX-License-Identifier: MIT
// The checked archive refuses calls that would corrupt a queue: it reports
// them through insremque_refused(), replaced here by a recorder, and writes
// nothing.  Valid calls are covered by the same suites as the plain archive.
#include <insremque.h>

#include "case_name.hpp"
#include "edge_cases.hpp"
#include "operations.hpp"
#include "own_symbols.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <dlfcn.h>

namespace {

struct Rec {
    Rec *next;
    Rec *prev;
    int payload[2];
};

Rec recs[edge::kElements]; // A, B, C, X

struct Recorded {
    int calls = 0;
    std::string operation, message;
    void *element = nullptr, *pred = nullptr, *caller = nullptr;
    int operation_id = -1, reason = -1;
} recorded;

} // namespace

// The program's own report step, chosen at link time over the library's.
extern "C" void insremque_refused(const insremque_refusal *r) noexcept {
    ++recorded.calls;
    recorded.operation = r->operation;
    recorded.message = r->message;
    recorded.element = r->element;
    recorded.pred = r->pred;
    recorded.caller = r->caller;
    recorded.operation_id = r->operation_id;
    recorded.reason = r->reason;
}

// Makes the call, from a function that the program exports, so that
// dladdr() can name the function that holds a call site; returns after the
// call, so that the call is no tail call.  With gcc, its cold paths stay in
// it, where dladdr() finds them (a .cold part has no symbol of its own in
// the dynamic table), in a link-time-optimised program too.
#if defined(__GNUC__) && !defined(__clang__)
#define REFUSAL_TEST_CALL_KEEPS_COLD_PATHS                                                         \
    __attribute__((optimize("no-reorder-blocks-and-partition")))
#else
#define REFUSAL_TEST_CALL_KEEPS_COLD_PATHS
#endif
extern "C" __attribute__((noinline, visibility("default"))) REFUSAL_TEST_CALL_KEEPS_COLD_PATHS int
refusal_test_call(char op, void *element, void *pred) {
    if (op == 'i') {
        test::insert(static_cast<Rec *>(element), static_cast<Rec *>(pred));
    } else {
        test::remove(static_cast<Rec *>(element));
    }
    return recorded.calls;
}

namespace {

// The exported function that holds `address`, or "".
std::string function_at(void *address) {
    Dl_info info;
    return dladdr(address, &info) != 0 && info.dli_sname != nullptr ? info.dli_sname : "";
}

Rec *at(char c) { return c == '-' ? nullptr : &recs[edge::index_of(c)]; }

// Links written as in the edge-case table.
void lay_out(const char *const links[edge::kElements]) {
    for (int i = 0; i < edge::kElements; ++i) {
        const char *l = edge::links_of(links[i]);
        recs[i] = Rec{at(l[0]), at(l[1]), {i, -i}};
    }
}

std::string format(const char *fmt, const void *a, const void *b = nullptr,
                   const void *c = nullptr) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, a, b, c);
    return buf;
}

struct Refused {
    const char *name;
    const char *links[4];
    char op, element, pred; // op 'i' or 'r'; '-' for null
    const char *format;     // expected message, with %p for p1, p2, p3
    char p1, p2, p3;
    insremque_reason reason;
};

// One case a line, laid out by hand.
// clang-format off
const Refused kRefused[] = {
    {"insert a null element", {"B-", "-A", nullptr, nullptr}, 'i', '-', 'A',
     "insque: null element", '-', '-', '-', INSREMQUE_NULL_ELEMENT},
    {"insert a null element after null", {nullptr, nullptr, nullptr, nullptr}, 'i', '-', '-',
     "insque: null element", '-', '-', '-', INSREMQUE_NULL_ELEMENT},
    {"insert the predecessor after itself", {"B-", "-A", nullptr, nullptr}, 'i', 'A', 'A',
     "insque: double insert: element %p is the predecessor itself", 'A', '-', '-', INSREMQUE_INSERT_SELF},
    {"insert the predecessor's successor", {"B-", "-A", nullptr, nullptr}, 'i', 'B', 'A',
     "insque: double insert: element %p already follows predecessor %p", 'B', 'A', '-', INSREMQUE_INSERT_SUCCESSOR},
    {"insert the predecessor's predecessor", {"B-", "-A", nullptr, nullptr}, 'i', 'A', 'B',
     "insque: double insert: element %p already precedes predecessor %p", 'A', 'B', '-', INSREMQUE_INSERT_PREDECESSOR},
    {"insert into a ring whose successor links elsewhere", {"BB", "CC", "BB", "XX"}, 'i', 'X', 'A',
     "insque: corrupted queue: successor %p of predecessor %p links back to %p, not to the "
     "predecessor (was the predecessor removed?)",
     'B', 'A', 'C', INSREMQUE_INSERT_CORRUPT},
    // Where several rules apply, the report names the first: the element
    // itself, then the successor, then the predecessor.
    {"insert into its own one-element ring", {"AA", nullptr, nullptr, nullptr}, 'i', 'A', 'A',
     "insque: double insert: element %p is the predecessor itself", 'A', '-', '-', INSREMQUE_INSERT_SELF},
    {"insert again into a two-element ring", {"BB", "AA", nullptr, nullptr}, 'i', 'B', 'A',
     "insque: double insert: element %p already follows predecessor %p", 'B', 'A', '-', INSREMQUE_INSERT_SUCCESSOR},
    // A double insert next to a successor that is itself corrupt: the call
    // is the caller's mistake whatever the successor's link holds.
    {"insert again the successor that links back elsewhere", {"B-", "-C", "--", nullptr}, 'i', 'B',
     'A', "insque: double insert: element %p already follows predecessor %p", 'B', 'A', '-', INSREMQUE_INSERT_SUCCESSOR},
    // The successor's two links differ, so the message must name the
    // backward one.
    {"insert after a predecessor whose successor links back elsewhere",
     {"B-", "CX", "-B", "--"}, 'i', 'X', 'A',
     "insque: corrupted queue: successor %p of predecessor %p links back to %p, not to the "
     "predecessor (was the predecessor removed?)",
     'B', 'A', 'X', INSREMQUE_INSERT_CORRUPT},
    {"remove a null element", {nullptr, nullptr, nullptr, nullptr}, 'r', '-', '-',
     "remque: null element", '-', '-', '-', INSREMQUE_NULL_ELEMENT},
    {"remove a middle element twice", {"C-", "CA", "-A", nullptr}, 'r', 'B', '-',
     "remque: corrupted queue: successor %p of element %p links back to %p, not to the element "
     "(removed twice, or relinked by another queue?)",
     'C', 'B', 'A', INSREMQUE_UNLINK_SUCCESSOR},
    {"remove a first element twice", {"B-", "--", nullptr, nullptr}, 'r', 'A', '-',
     "remque: corrupted queue: successor %p of element %p links back to %p, not to the element "
     "(removed twice, or relinked by another queue?)",
     'B', 'A', '-', INSREMQUE_UNLINK_SUCCESSOR},
    {"remove through a forged predecessor", {"X-", "CA", "-B", "--"}, 'r', 'B', '-',
     "remque: corrupted queue: predecessor %p of element %p links forward to %p, not to the "
     "element (removed twice, or relinked by another queue?)",
     'A', 'B', 'X', INSREMQUE_UNLINK_PREDECESSOR},
};
// clang-format on

class Refusals : public ::testing::TestWithParam<Refused> {};

void PrintTo(const Refused &r, std::ostream *os) { *os << r.name; }

TEST(Refusal, SymbolsAreThisLibrarys) { EXPECT_TRUE(insremque_test_own_symbols(insque, remque)); }

TEST_P(Refusals, ReportAndWriteNothing) {
    const Refused &c = GetParam();
    lay_out(c.links);
    Rec before[4];
    std::memcpy(before, recs, sizeof recs);
    recorded = Recorded{};

    ASSERT_EQ(refusal_test_call(c.op, at(c.element), at(c.pred)), 1) << c.name;
    EXPECT_EQ(recorded.operation, c.op == 'i' ? "insque" : "remque");
    EXPECT_EQ(recorded.operation_id, c.op == 'i' ? INSREMQUE_INSQUE : INSREMQUE_REMQUE);
    EXPECT_EQ(recorded.reason, c.reason);
    EXPECT_EQ(recorded.message, format(c.format, at(c.p1), at(c.p2), at(c.p3)));
    EXPECT_EQ(recorded.element, at(c.element));
    EXPECT_EQ(recorded.pred, c.op == 'i' ? at(c.pred) : nullptr);
    // The caller's own site: not the entry point's, nor the report's.
    EXPECT_EQ(function_at(recorded.caller), "refusal_test_call") << recorded.caller;
    EXPECT_EQ(std::memcmp(before, recs, sizeof recs), 0) << c.name << ": an element changed";
}

INSTANTIATE_TEST_SUITE_P(Table, Refusals, ::testing::ValuesIn(kRefused), CaseName());

#if INSREMQUE_TEST_INLINE_CHECKED
// The null-literal form of checked::insert_after refuses a null element as
// the pointer form does, and with it a valid call goes through.
TEST(Refusal, NullLiteralPredecessor) {
    recorded = Recorded{};
    insremque::checked::insert_after(static_cast<Rec *>(nullptr), nullptr);
    ASSERT_EQ(recorded.calls, 1);
    EXPECT_EQ(recorded.message, "insque: null element");
    EXPECT_EQ(recorded.reason, INSREMQUE_NULL_ELEMENT);
    Rec x{&recs[0], &recs[1], {0, 0}};
    insremque::checked::insert_after(&x, nullptr);
    EXPECT_EQ(recorded.calls, 1);
    EXPECT_EQ(x.next, nullptr);
    EXPECT_EQ(x.prev, nullptr);
}
#endif

// The same histories, made valid, go through without a report: the checks
// accept what the plain operations accept, rings and null ends included.
TEST(Refusal, ValidCallsAreNotReported) {
    recorded = Recorded{};
    const char *ring[4] = {"AA", nullptr, nullptr, nullptr};
    lay_out(ring);
    test::insert(&recs[1], &recs[0]); // A, B
    test::insert(&recs[2], &recs[1]); // A, B, C
    test::remove(&recs[0]);           // B, C
    test::insert(&recs[3], nullptr);  // X alone, linear
    test::insert(&recs[0], &recs[3]); // X, A
    test::remove(&recs[3]);           // A
    test::remove(&recs[0]);           // nothing left: A was a lone linear element
    test::remove(&recs[1]);           // C, a one-element ring
    test::remove(&recs[2]);
    EXPECT_EQ(recorded.calls, 0) << recorded.message;
    EXPECT_EQ(recs[2].next, &recs[2]);
}

} // namespace

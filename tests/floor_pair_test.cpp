// SPDX-License-Identifier: MIT
// The benchmark's hand-written floor (bench/floor_pair.S) against the
// archive that it stands for: every link state of three records, well
// formed or not (each of the six link words null or one of the records:
// 4^6 states), and every call on it, insque(E, P) for each record E and
// each P, null included, and remque(E), besides insque(null, P) and
// remque(null) for the checked pair.  Both must leave the same six words,
// and the checked ones refuse the same calls for the same reason, naming
// the same element and predecessor; so the floor's rows in the benchmark
// time the archive's own work, only laid out by hand.
#include <insremque.h>

#include "../bench/floor_pair.h"
#include "own_symbols.h"

#include <gtest/gtest.h>

#include <string>

#ifndef INSREMQUE_TEST_CHECKED
#define INSREMQUE_TEST_CHECKED 0
#endif

namespace {

constexpr int kRecords = 3;
constexpr int kValues = kRecords + 1; // null, then the records

struct rec {
    rec *next;
    rec *prev;
};

// The last refused call of either side, as the code that the floor's
// hook takes, and its pointers; 0 for none.
struct refusal {
    unsigned code;
    const void *element, *pred;
} last;

std::string name(const rec *base, const void *v) {
    return v == nullptr
               ? "-"
               : std::string(1, static_cast<char>('A' + (static_cast<const rec *>(v) - base)));
}

std::string state_name(const rec *r) {
    std::string s;
    for (int i = 0; i < kRecords; ++i) s += name(r, r[i].next) + name(r, r[i].prev) + " ";
    return s;
}

} // namespace

#if INSREMQUE_TEST_CHECKED
extern "C" void insremque_refused(const struct insremque_refusal *r) noexcept {
    last = {static_cast<unsigned>(r->operation_id) << 8 | static_cast<unsigned>(r->reason),
            r->element, r->pred};
}
#endif
extern "C" void insremque_floor_refused(unsigned code, void *element, void *pred) {
    last = {code, element, pred};
}

namespace {

TEST(FloorPair, DoesWhatTheArchiveDoesOnEveryStateOfThreeRecords) {
    ASSERT_TRUE(insremque_test_own_symbols(insque, remque));
    void (*const floor_insque)(void *, void *) =
        INSREMQUE_TEST_CHECKED ? insremque_floor_checked_insque : insremque_floor_insque;
    void (*const floor_remque)(void *) =
        INSREMQUE_TEST_CHECKED ? insremque_floor_checked_remque : insremque_floor_remque;
    // (The plain archive's calls need an element.)
    const int first_element = INSREMQUE_TEST_CHECKED ? -1 : 0;
    rec before[kRecords], archive[kRecords], floor[kRecords];
    long calls = 0, refused = 0, failures = 0;
    for (int code = 0; code < 4096; ++code) { // 4^6
        int digits = code;
        for (rec &r : before) {
            r.next = digits % kValues ? before + digits % kValues - 1 : nullptr, digits /= kValues;
            r.prev = digits % kValues ? before + digits % kValues - 1 : nullptr, digits /= kValues;
        }
        for (int e = first_element; e < kRecords; ++e) {
            for (int p = -1; p <= kRecords; ++p) { // kRecords: remque
                for (rec *copy : {archive, floor})
                    for (int i = 0; i < kRecords; ++i) {
                        copy[i].next = before[i].next ? copy + (before[i].next - before) : nullptr;
                        copy[i].prev = before[i].prev ? copy + (before[i].prev - before) : nullptr;
                    }
                refusal seen[2];
                int side = 0;
                for (rec *copy : {archive, floor}) {
                    rec *const element = e < 0 ? nullptr : copy + e;
                    rec *const pred = p < 0 || p == kRecords ? nullptr : copy + p;
                    last = {0, nullptr, nullptr};
                    if (p == kRecords) {
                        (copy == archive ? remque : floor_remque)(element);
                    } else {
                        (copy == archive ? insque : floor_insque)(element, pred);
                    }
                    seen[side++] = {
                        last.code,
                        last.element ? reinterpret_cast<const rec *>(last.element) - copy + before
                                     : nullptr,
                        last.pred ? reinterpret_cast<const rec *>(last.pred) - copy + before
                                  : nullptr};
                }
                ++calls;
                refused += seen[0].code != 0;
                if (state_name(archive) != state_name(floor) || seen[0].code != seen[1].code ||
                    seen[0].element != seen[1].element || seen[0].pred != seen[1].pred) {
                    if (++failures <= 10)
                        ADD_FAILURE()
                            << (p == kRecords ? "remque(" : "insque(")
                            << (e < 0 ? "null" : name(before, before + e))
                            << (p == kRecords ? ""
                                              : ", " + (p < 0 ? "-" : name(before, before + p)))
                            << ") on [" << state_name(before) << "]: the archive gives ["
                            << state_name(archive) << "], refusal " << seen[0].code
                            << "; the floor [" << state_name(floor) << "], refusal "
                            << seen[1].code;
                }
            }
        }
    }
    EXPECT_EQ(failures, 0) << "of " << calls << " calls";
    EXPECT_EQ(calls, 4096L * (kRecords - first_element) * (kRecords + 2));
    // The checked pair refuses some of them, and the plain pair none.
    EXPECT_EQ(refused > 0, INSREMQUE_TEST_CHECKED != 0) << refused;
}

} // namespace

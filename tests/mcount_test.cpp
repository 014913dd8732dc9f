// SPDX-License-Identifier: MIT
// The profiling entry: each operation of the profiled archive enters mcount
// exactly once per call, from its own code and before it has changed any
// element; the plain archive never enters it.  mcount here is the test's own
// stand-in (mcount_stub.S), which reports to the hook below.
#include <insremque.h>

#include "own_symbols.h"

#include <gtest/gtest.h>

#include <cstring>

#ifndef INSREMQUE_TEST_PROFILED
#error "define INSREMQUE_TEST_PROFILED to 0 or 1"
#endif

namespace {

struct Item {
    Item *next;
    Item *prev;
    int value;
};

Item items[4];          // A, B, C, X
Item snapshot[4];       // the elements as they were just before the call
int entries;            // mcount entries since the last reset
bool changed_at_entry;  // some element differed from the snapshot on entry
const void *entry_site; // where the last entry came from

void reset() {
    std::memcpy(snapshot, items, sizeof items);
    entries = 0;
    changed_at_entry = false;
    entry_site = nullptr;
}

// How far into a function its profiling entry may lie.
constexpr std::ptrdiff_t kPrologue = 64;

template <class Fn>
std::ptrdiff_t offset_in(Fn *fn, const void *site) {
    return static_cast<const char *>(site) - reinterpret_cast<const char *>(fn);
}

} // namespace

extern "C" __attribute__((visibility("hidden"))) void insremque_test_mcount_hook(const void *site) {
    ++entries;
    entry_site = site;
    if (std::memcmp(snapshot, items, sizeof items) != 0) changed_at_entry = true;
}

namespace {

TEST(ProfilingEntry, SymbolsAreThisLibrarys) {
    EXPECT_TRUE(insremque_test_own_symbols(insque, remque));
}

// Each step of a short history, with the operation that it runs.
struct Step {
    const char *what;
    bool insert;
    int element, pred; // pred -1: null
};

TEST(ProfilingEntry, OncePerCallBeforeAnyWrite) {
    Item &a = items[0];
    a = Item{&a, &a, 1};               // a one-element ring
    items[3] = Item{&a, &items[1], 4}; // X: stale links
    const Step steps[] = {
        {"insert B into the ring", true, 1, 0},
        {"insert C after B", true, 2, 1},
        {"start a linear queue with X", true, 3, -1},
        {"move X into the ring after C", true, 3, 2},
        {"remove B", false, 1, 0},
        {"remove X", false, 3, 0},
        {"insert B after C", true, 1, 2},
        {"remove A", false, 0, 0},
    };
    for (const Step &s : steps) {
        reset();
        if (s.insert) {
            insque(&items[s.element], s.pred < 0 ? nullptr : &items[s.pred]);
        } else {
            remque(&items[s.element]);
        }
        if (INSREMQUE_TEST_PROFILED) {
            EXPECT_EQ(entries, 1) << s.what;
            EXPECT_FALSE(changed_at_entry) << s.what << ": an element changed before mcount";
            const std::ptrdiff_t at =
                s.insert ? offset_in(insque, entry_site) : offset_in(remque, entry_site);
            EXPECT_GT(at, 0) << s.what << ": mcount entered from outside the operation";
            EXPECT_LT(at, kPrologue) << s.what << ": mcount entered from outside the prologue";
        } else {
            EXPECT_EQ(entries, 0) << s.what << ": the plain archive entered mcount";
        }
        EXPECT_NE(std::memcmp(snapshot, items, sizeof items), 0) << s.what << " changed nothing";
    }
    // The history ends with the ring C, B.
    EXPECT_EQ(items[2].next, &items[1]);
    EXPECT_EQ(items[1].next, &items[2]);
    EXPECT_EQ(items[2].prev, &items[1]);
    EXPECT_EQ(items[1].prev, &items[2]);
}

} // namespace

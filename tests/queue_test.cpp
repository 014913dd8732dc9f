// SPDX-License-Identifier: MIT
// Behaviour of insque and remque: the edge cases as one table, run on
// elements that fault on any access they must not make, and a randomised
// run against a model of several queues.
#include <insremque.h>

#include "case_name.hpp"
#include "edge_cases.hpp"
#include "fault_handler.hpp"
#include "own_symbols.h"
#include "queue_model.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace edge {
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }
} // namespace edge

namespace {

using edge::Case;
using edge::kCases;
using edge::kElements;
using edge::kNames;

TEST(Symbols, AreThisLibrarys) { EXPECT_TRUE(insremque_test_own_symbols(insque, remque)); }

// ---------------------------------------------------------------------------
// Guarded elements: each element's two links end exactly at the end of a
// page, with an inaccessible page after it, so touching anything past the
// links faults.  Elements that a case must not write are made read-only.
// A fault is caught and reported as a test failure naming the element.

struct Links {
    void *forward;
    void *backward;
};

sigjmp_buf fault_jump;
void *volatile fault_address;

void on_fault(int, siginfo_t *info, void *) {
    fault_address = info->si_addr;
    siglongjmp(fault_jump, 1);
}

class Guarded : public ::testing::Test {
protected:
    void SetUp() override {
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void *map =
            mmap(nullptr, 2 * page_ * kElements, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(map, MAP_FAILED);
        base_ = static_cast<unsigned char *>(map);
        ASSERT_TRUE(faults_.install(on_fault));
    }
    void TearDown() override { munmap(base_, 2 * page_ * kElements); }

    unsigned char *page(int i) const { return base_ + 2 * page_ * static_cast<std::size_t>(i); }
    Links *element(int i) const {
        return reinterpret_cast<Links *>(page(i) + page_ - sizeof(Links));
    }
    void protect(int i, int prot) const { ASSERT_EQ(mprotect(page(i), page_, prot), 0); }
    // A pointer into the inaccessible page after element i.
    void *poison(int i) const { return page(i) + page_ + 64; }

    // Which element, if any, an address falls on or just after.
    std::string describe(const void *addr) const {
        auto a = static_cast<const unsigned char *>(addr);
        for (int i = 0; i < kElements; ++i) {
            if (a >= page(i) && a < page(i) + page_) return std::string("element ") + kNames[i];
            if (a >= page(i) + page_ && a < page(i) + 2 * page_)
                return std::string("past the links of ") + kNames[i];
        }
        return "an address outside every element";
    }

    std::size_t page_ = 0;
    unsigned char *base_ = nullptr;
    FaultHandler faults_;
};

class EdgeCases : public Guarded, public ::testing::WithParamInterface<Case> {
protected:
    void *resolve(char c, int self) const {
        if (c == '-') return nullptr;
        if (c == '?') return poison(self);
        return element(edge::index_of(c));
    }
    static int index(char c) { return edge::index_of(c); }
};

TEST_P(EdgeCases, TouchOnlyWhatTheyMust) {
    const Case &c = GetParam();
    for (int i = 0; i < kElements; ++i) {
        protect(i, PROT_READ | PROT_WRITE);
        const char *l = edge::links_of(c.before[i]);
        element(i)->forward = resolve(l[0], i);
        element(i)->backward = resolve(l[1], i);
    }
    for (const char *r = c.read_only; *r; ++r) protect(index(*r), PROT_READ);

    void *arg = element(index(c.arg));
    if (sigsetjmp(fault_jump, 1) == 0) {
        if (c.op == 'i') {
            insque(arg, c.pred == '-' ? nullptr : element(index(c.pred)));
        } else {
            remque(arg);
        }
    } else {
        ADD_FAILURE() << c.name << ": the call faulted on " << describe(fault_address);
        return;
    }

    for (int i = 0; i < kElements; ++i) {
        const char *l = edge::links_of(c.after[i]);
        EXPECT_EQ(element(i)->forward, resolve(l[0], i)) << c.name << ": forward of " << kNames[i];
        EXPECT_EQ(element(i)->backward, resolve(l[1], i))
            << c.name << ": backward of " << kNames[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Table, EdgeCases, ::testing::ValuesIn(kCases), CaseName());

// The guard itself: an access past the links is caught, not missed.
TEST_F(Guarded, CatchesAnAccessPastTheLinks) {
    protect(0, PROT_READ | PROT_WRITE);
    volatile unsigned char *past = reinterpret_cast<unsigned char *>(element(0) + 1);
    if (sigsetjmp(fault_jump, 1) == 0) {
        (void)*past;
        FAIL() << "reading past the links did not fault";
    }
    EXPECT_EQ(describe(fault_address), "past the links of A");
}

// ---------------------------------------------------------------------------
// Randomised: many operations across linear queues and rings, checked after
// every step against a model of each queue's order.

TEST(Randomised, MatchesAModelOfEveryQueue) {
    const unsigned seed = 20261230u;
    std::mt19937 rng(seed);
    model::Queues m;
    auto pick = [&rng](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    for (int step = 0; step < 20000; ++step) {
        const int e = static_cast<int>(pick(model::Queues::kItems));
        if (m.free(e)) {
            // Stale links from an earlier queue, or garbage: never read.
            if (pick(2) == 0) {
                m.items[e].next = &m.items[pick(model::Queues::kItems)];
                m.items[e].prev = reinterpret_cast<model::Item *>(std::uintptr_t{0xdead0000});
            }
            m.insert(e, static_cast<int>(pick(model::Queues::kQueues)), pick(64));
        } else {
            ASSERT_TRUE(m.remove(e)) << "step " << step << ": the removed item's links changed";
        }
        const std::string wrong = m.check();
        ASSERT_EQ(wrong, "") << "after step " << step << " (seed " << seed << ")";
    }
}

} // namespace

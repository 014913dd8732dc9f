// SPDX-License-Identifier: MIT
// The order of the link writes.  insque(E, P) writes P's forward link, then
// the successor's backward link (when there is a successor), then E's
// forward and E's backward link; insque(E, NULL) writes E's two links and
// nothing else; remque(E) writes the successor's backward link, then the
// predecessor's forward link.  A concurrent reader that follows the links
// sees the queue change in this order, so it is part of the behaviour.
//
// Each record is placed across a page boundary: its forward link ends one
// page and its backward link begins the next, so that every link word has a
// page of its own.  All of them start read-only; a write faults, the handler
// records which word it was, makes that page writable and lets the write go
// on.  Run for the exported functions of each archive and for the typed
// interface.
#include <insremque.h>
#include <insremque.hpp>

#include "case_name.hpp"
#include "edge_cases.hpp"
#include "fault_handler.hpp"
#include "own_symbols.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace edge {
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }
} // namespace edge

namespace {

using edge::Case;
using edge::kElements;
using edge::kNames;

struct rec {
    rec *next;
    rec *prev;
};

// What the fault handler shares with the test.
struct Recording {
    unsigned char *base = nullptr; // 2 * kElements link pages, then a poison page
    std::size_t page = 0;
    int count = 0;
    int pages[16] = {}; // the page of each write, in order
};
Recording recording;
sigjmp_buf wild_jump;
void *volatile wild_address;

void on_fault(int, siginfo_t *info, void *) {
    auto a = static_cast<unsigned char *>(info->si_addr);
    const std::size_t links = 2 * kElements * recording.page;
    if (a >= recording.base && a < recording.base + links && recording.count < 16) {
        const auto p = static_cast<std::size_t>(a - recording.base) / recording.page;
        recording.pages[recording.count++] = static_cast<int>(p);
        mprotect(recording.base + p * recording.page, recording.page, PROT_READ | PROT_WRITE);
        return; // the write runs again, and succeeds
    }
    wild_address = a;
    siglongjmp(wild_jump, 1);
}

// A write, as the element and the link: "Af" is A's forward link.
std::string word_of(int page) {
    return std::string(1, kNames[page / 2]) + (page % 2 == 0 ? "f" : "b");
}

// The writes that the case must make, in order, from its links before the
// call.  For insque with a null predecessor the two writes may come in
// either order, so they are listed sorted, like the recording.
std::vector<std::string> expected_writes(const Case &c) {
    auto links = [&c](char e) {
        const int i = edge::index_of(e);
        return i < 0 ? "--" : edge::links_of(c.before[i]);
    };
    std::vector<std::string> w;
    if (c.op == 'i' && c.pred == '-')
        return {std::string(1, c.arg) + "b", std::string(1, c.arg) + "f"};
    if (c.op == 'i') {
        const char succ = links(c.pred)[0];
        w.push_back(std::string(1, c.pred) + "f");
        if (succ != '-') w.push_back(std::string(1, succ) + "b");
        w.push_back(std::string(1, c.arg) + "f");
        w.push_back(std::string(1, c.arg) + "b");
    } else {
        const char succ = links(c.arg)[0], pred = links(c.arg)[1];
        if (succ != '-') w.push_back(std::string(1, succ) + "b");
        if (pred != '-') w.push_back(std::string(1, pred) + "f");
    }
    return w;
}

class WriteOrder : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void *map = mmap(nullptr, (2 * kElements + 1) * page_, PROT_NONE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(map, MAP_FAILED);
        base_ = static_cast<unsigned char *>(map);
        recording = Recording{};
        recording.base = base_;
        recording.page = page_;
        ASSERT_TRUE(faults_.install(on_fault));
    }
    void TearDown() override { munmap(base_, (2 * kElements + 1) * page_); }

    // Element i's forward link ends page 2i; its backward link begins 2i+1.
    rec *element(int i) const {
        return reinterpret_cast<rec *>(base_ + (2 * static_cast<std::size_t>(i) + 1) * page_ -
                                       sizeof(rec *));
    }
    rec *resolve(char c) const {
        if (c == '-') return nullptr;
        if (c == '?') return reinterpret_cast<rec *>(base_ + 2 * kElements * page_ + 64);
        return element(edge::index_of(c));
    }

    // Sets up the case's links, makes every link read-only, runs `call` and
    // returns the words written, in order.
    template <class Call>
    std::vector<std::string> record(const Case &c, Call call) {
        mprotect(base_, 2 * kElements * page_, PROT_READ | PROT_WRITE);
        for (int i = 0; i < kElements; ++i) {
            const char *l = edge::links_of(c.before[i]);
            element(i)->next = resolve(l[0]);
            element(i)->prev = resolve(l[1]);
        }
        mprotect(base_, 2 * kElements * page_, PROT_READ);
        recording.count = 0;
        rec *arg = element(edge::index_of(c.arg));
        rec *pred = c.op == 'i' ? resolve(c.pred) : nullptr;
        if (sigsetjmp(wild_jump, 1) != 0) {
            ADD_FAILURE() << c.name << ": an access outside the links, at " << wild_address;
            return {};
        }
        call(c.op, arg, pred);
        std::vector<std::string> w;
        for (int i = 0; i < recording.count; ++i) w.push_back(word_of(recording.pages[i]));
        if (c.op == 'i' && c.pred == '-') std::sort(w.begin(), w.end());
        return w;
    }

    std::size_t page_ = 0;
    unsigned char *base_ = nullptr;
    FaultHandler faults_;
};

std::string joined(const std::vector<std::string> &w) {
    std::string s;
    for (const std::string &x : w) s += (s.empty() ? "" : " ") + x;
    return s;
}

TEST_P(WriteOrder, ExportedFunctions) {
    ASSERT_TRUE(insremque_test_own_symbols(insque, remque));
    const Case &c = GetParam();
    const auto w = record(c, [](char op, rec *e, rec *p) {
        if (op == 'i') {
            insque(e, p);
        } else {
            remque(e);
        }
    });
    EXPECT_EQ(joined(w), joined(expected_writes(c))) << c.name;
}

// The typed interface is compiled into the caller, whose compiler may
// reorder the element's own two link writes (they are to two members of one
// object, which no other write can alias), so only their place after the
// neighbours' writes is checked.  The neighbours' writes may alias each
// other (in a one-element ring they do) and keep their order.
TEST_P(WriteOrder, TypedInterface) {
    const Case &c = GetParam();
    auto w = record(c, [](char op, rec *e, rec *p) {
        if (op == 'i') {
            insremque::insert_after(e, p);
        } else {
            insremque::unlink(e);
        }
    });
    auto expected = expected_writes(c);
    if (c.op == 'i' && w.size() >= 2 && expected.size() >= 2) {
        std::sort(w.end() - 2, w.end());
        std::sort(expected.end() - 2, expected.end());
    }
    EXPECT_EQ(joined(w), joined(expected)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, WriteOrder, ::testing::ValuesIn(edge::kCases), CaseName());

} // namespace

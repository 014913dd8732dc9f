// SPDX-License-Identifier: MIT
// Every link state of four records, well formed or not (each of the eight
// link words null or one of the four records: 5^8 states), and every call
// on it: insque(E, P) for each record E and each P, null included, and
// remque(E) for each E.
//
// The plain archive must do exactly what the steps say, literally, even in
// states that are not queues: it reads and writes through the pointers as
// written below and tests nothing.  The checked archive must refuse exactly
// the calls that its rules refuse (written out again here, apart from the
// library's), leaving all eight words as they were, and otherwise behave
// like the plain one.
#include <insremque.h>

#include "operations.hpp"
#include "own_symbols.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#ifndef INSREMQUE_TEST_CHECKED
#define INSREMQUE_TEST_CHECKED 0
#endif

namespace {

constexpr int kRecords = 4;
constexpr int kWords = 2 * kRecords;
constexpr int kValues = kRecords + 1; // null, then the records

struct rec {
    rec *next;
    rec *prev;
};

// The steps, on the test's own copy of the records.
void model_insert(rec *e, rec *p) {
    if (p == nullptr) {
        e->next = nullptr;
        e->prev = nullptr;
        return;
    }
    rec *s = p->next;
    p->next = e;
    if (s != nullptr) s->prev = e;
    e->next = s;
    e->prev = p;
}

void model_remove(rec *e) {
    rec *s = e->next;
    rec *p = e->prev;
    if (s != nullptr) s->prev = p;
    if (p != nullptr) p->next = s;
}

// The checked archive's rules: a double insert (the element is the
// predecessor, or already next to it), a predecessor whose successor does
// not link back to it; for remque, neighbours that do not link back.
bool refuses_insert(const rec *e, const rec *p) {
    if (p == nullptr) return false;
    return e == p || p->next == e || p->prev == e || (p->next && p->next->prev != p);
}

bool refuses_remove(const rec *e) {
    return (e->next && e->next->prev != e) || (e->prev && e->prev->next != e);
}

int refusals = 0;

// 0 for null, 1 + i for record i.
long index(const rec *base, const rec *v) { return v == nullptr ? 0 : 1 + (v - base); }

std::string state_name(const rec *r) {
    std::string s;
    for (int i = 0; i < kWords; ++i) {
        const rec *v = i % 2 == 0 ? r[i / 2].next : r[i / 2].prev;
        s += v == nullptr ? '-' : static_cast<char>('A' + (v - r));
        if (i % 2 == 1 && i + 1 < kWords) s += ' ';
    }
    return s;
}

} // namespace

#if INSREMQUE_TEST_CHECKED
// Counts refusals and returns: the refused call then writes nothing.
extern "C" void insremque_refused(const struct insremque_refusal *) noexcept { ++refusals; }
#endif

namespace {

TEST(Exhaustive, EveryCallOnEveryStateOfFourRecords) {
    ASSERT_TRUE(insremque_test_own_symbols(insque, remque));
    rec real[kRecords], model[kRecords], before[kRecords];
    auto value = [](rec *base, int v) { return v == 0 ? nullptr : base + (v - 1); };
    long calls = 0, failures = 0;
    for (int code = 0; code < 390625; ++code) { // 5^8
        int digits = code;
        for (int i = 0; i < kWords; ++i, digits /= kValues) {
            const int v = digits % kValues;
            (i % 2 == 0 ? before[i / 2].next : before[i / 2].prev) = value(before, v);
        }
        // 20 inserts, then 4 removals.
        for (int call = 0; call < kRecords * kValues + kRecords; ++call) {
            const bool insert = call < kRecords * kValues;
            const int e = insert ? call / kValues : call - kRecords * kValues;
            const int p = insert ? call % kValues : 0;
            for (int i = 0; i < kRecords; ++i) {
                for (rec *copy : {real, model}) {
                    copy[i].next = before[i].next ? copy + (before[i].next - before) : nullptr;
                    copy[i].prev = before[i].prev ? copy + (before[i].prev - before) : nullptr;
                }
            }
            bool refused = false;
            refusals = 0;
            if (insert) {
                refused = INSREMQUE_TEST_CHECKED && refuses_insert(model + e, value(model, p));
                test::insert(real + e, value(real, p));
                if (!refused) model_insert(model + e, value(model, p));
            } else {
                refused = INSREMQUE_TEST_CHECKED && refuses_remove(model + e);
                test::remove(real + e);
                if (!refused) model_remove(model + e);
            }
            ++calls;
            bool same = true;
            for (int i = 0; i < kRecords; ++i) {
                same = same && index(real, real[i].next) == index(model, model[i].next) &&
                       index(real, real[i].prev) == index(model, model[i].prev);
            }
            if (!same || refusals != (refused ? 1 : 0)) {
                const std::string got = state_name(real), want = state_name(model);
                if (++failures <= 10) {
                    ADD_FAILURE() << (insert ? "insque(" : "remque(") << static_cast<char>('A' + e)
                                  << (insert ? std::string(", ") +
                                                   (p == 0 ? '-' : static_cast<char>('A' + p - 1))
                                             : std::string())
                                  << ") on [" << state_name(before) << "]: got [" << got
                                  << "], expected [" << want << "]"
                                  << (INSREMQUE_TEST_CHECKED
                                          ? std::string(refused ? ", refused" : ", accepted") +
                                                " (reports: " + std::to_string(refusals) + ")"
                                          : std::string());
                }
            }
        }
    }
    EXPECT_EQ(failures, 0) << "of " << calls << " calls";
    EXPECT_EQ(calls, 390625L * 24);
}

} // namespace

// SPDX-License-Identifier: MIT
// Library and caller optimised together (-O2 -flto, one link).  The caller
// links records of its own type and reads them through that type right
// after each call.  Had the library reached the links through another
// record type, type-based alias analysis could let the optimiser return the
// value that the caller stored before the call (clang does, for the removal
// below), so each helper writes a field, calls, and reads it back.
#include <insremque.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct Task {
    Task *next;
    Task *prev;
    int value;
};

// noinline keeps each helper a unit of its own, inside which link-time
// inlining of insque and remque can take place.
__attribute__((noinline)) Task *next_after_insert(Task *a, Task *x) {
    a->next = nullptr;
    insque(x, a);
    return a->next;
}

__attribute__((noinline)) Task *next_after_remove(Task *a, Task *b) {
    a->next = b;
    remque(b);
    return a->next;
}

__attribute__((noinline)) Task *prev_after_insert(Task *ring, Task *x) {
    ring->prev = ring;
    insque(x, ring);
    return ring->prev;
}

TEST(LinkTimeOptimisation, CallerSeesEveryWrite) {
    Task a{nullptr, nullptr, 1}, b{nullptr, nullptr, 2}, c{nullptr, nullptr, 3};
    b.next = b.prev = reinterpret_cast<Task *>(std::uintptr_t{0x1000}); // stale
    EXPECT_EQ(next_after_insert(&a, &b), &b);
    EXPECT_EQ(b.prev, &a);
    EXPECT_EQ(b.next, nullptr);

    insque(&c, &b);
    EXPECT_EQ(next_after_remove(&a, &b), &c);
    EXPECT_EQ(c.prev, &a);
    EXPECT_EQ(b.next, &c);

    c.next = c.prev = &c;
    EXPECT_EQ(prev_after_insert(&c, &b), &b);
    EXPECT_EQ(c.next, &b);
    EXPECT_EQ(b.next->value, 3);
    EXPECT_EQ(b.prev->prev->value, 2);
}

} // namespace

// SPDX-License-Identifier: MIT
// The typed interface's walks as C++20 ranges: views, borrowed (so an
// algorithm's iterator into them does not dangle), a ring's bidirectional.
#include <insremque.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ranges>
#include <vector>

namespace {

struct Node {
    Node *next;
    Node *prev;
    int value;
};
struct Hook {
    Hook *next;
    Hook *prev;
};
// The links come from the base, so next and prev are Hook pointers here, and code that follows
// them by hand must cast back to Task.
struct Task : Hook {
    int value;
};

static_assert(std::ranges::view<insremque::linear_range<Node>>);
static_assert(std::ranges::view<insremque::linear_range<const Node, true>>);
static_assert(std::ranges::view<insremque::ring_range<Node>>);
// Borrowed means that an iterator stays usable after the range object it came from is gone; the
// find_if test below depends on it.
static_assert(std::ranges::borrowed_range<insremque::linear_range<Node>>);
static_assert(std::ranges::borrowed_range<insremque::ring_range<const Node>>);
static_assert(std::ranges::forward_range<insremque::linear_range<Task>>);
static_assert(std::ranges::bidirectional_range<insremque::ring_range<Node>>);
// With begin and end of one type, std::ranges::rbegin can build a reverse iterator from the ring's
// end.
static_assert(std::ranges::common_range<insremque::ring_range<Node>>);
static_assert(std::forward_iterator<insremque::iterator<const Node>>);
static_assert(std::bidirectional_iterator<insremque::ring_iterator<const Task>>);
static_assert(!std::bidirectional_iterator<insremque::iterator<Node>>,
              "a linear queue's end is null: there is no stepping back from it");

TEST(TypedRanges, AlgorithmsReturnIteratorsIntoTheQueue) {
    Node n[3] = {{nullptr, nullptr, 1}, {nullptr, nullptr, 2}, {nullptr, nullptr, 3}};
    insremque::insert_after(&n[0], nullptr);
    insremque::insert_after(&n[1], &n[0]);
    insremque::insert_after(&n[2], &n[1]);
    auto found =
        std::ranges::find_if(insremque::linear(&n[0]), [](const Node &e) { return e.value == 2; });
    // The range passed to find_if is a temporary, so without the borrowed property the result
    // would be std::ranges::dangling and could not be dereferenced.
    static_assert(!std::is_same_v<decltype(found), std::ranges::dangling>);
    EXPECT_EQ(&*found, &n[1]);
    // Walking from a pointer to const covers the const element type; of the values 1, 2 and 3, two
    // are odd.
    const Node *first = &n[0];
    EXPECT_EQ(std::ranges::count_if(insremque::linear(first),
                                    [](const Node &e) { return e.value % 2 == 1; }),
              2);
    EXPECT_EQ(std::ranges::distance(insremque::backward(&n[2])), 3);
}

TEST(TypedRanges, ARingReversed) {
    Task head{}, t[3];
    // The head must link to itself first: the loop's first insertion goes after head.prev, which
    // is then the head.
    head.next = head.prev = &head;
    for (int i = 0; i < 3; ++i) {
        t[i].value = i;
        // Inserting after head.prev appends at the tail, giving 0, 1, 2 in ring order. The
        // downcast holds because each Hook in this ring is part of a Task.
        insremque::insert_after(&t[i], static_cast<Task *>(head.prev));
    }
    std::vector<int> back;
    const auto ring = insremque::ring(&head);
    for (auto it = std::ranges::rbegin(ring); it != std::ranges::rend(ring); ++it)
        back.push_back(it->value);
    EXPECT_EQ(back, (std::vector<int>{2, 1, 0}));
    // One step back from the end lands on the last element added, not on the head.
    EXPECT_EQ(&*std::ranges::prev(std::ranges::end(ring)), &t[2]);
#if !defined(__clang__) || __clang_major__ >= 15
    // (clang 14 cannot compile libstdc++'s range adaptors at all.)
    back.clear();
    for (const Task &e : insremque::ring(&head) | std::views::reverse) back.push_back(e.value);
    EXPECT_EQ(back, (std::vector<int>{2, 1, 0}));
#endif
}

} // namespace

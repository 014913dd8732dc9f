// SPDX-License-Identifier: MIT
// The typed C++ interface: every edge case evaluated at compile time (a
// constant evaluation also rejects undefined behaviour, such as a read of a
// link that was never set), and walking both shapes of queue at run time.
#include <insremque.hpp>

#include "edge_cases.hpp"
#include "own_symbols.h"

#include <gtest/gtest.h>

#include <iterator>
#include <type_traits>

#include <vector>

namespace {

struct Node {
    Node *next;
    Node *prev;
    int value;
};

// Runs one edge case on four Nodes in a constant expression.  A stale link
// ('?') names a spare Node outside the queue, so that a link that the call
// should overwrite and does not is seen.  Returns whether every link ends as
// the table says.
constexpr bool run(const edge::Case &c) {
    Node n[edge::kElements]{};
    Node spare{};
    auto at = [&](char l) -> Node * {
        return l == '-' ? nullptr : l == '?' ? &spare : &n[edge::index_of(l)];
    };
    for (int i = 0; i < edge::kElements; ++i) {
        const char *l = edge::links_of(c.before[i]);
        n[i].next = at(l[0]);
        n[i].prev = at(l[1]);
    }
    if (c.op == 'i') {
        insremque::insert_after(at(c.arg), at(c.pred));
    } else {
        insremque::unlink(at(c.arg));
    }
    for (int i = 0; i < edge::kElements; ++i) {
        const char *l = edge::links_of(c.after[i]);
        if (n[i].next != at(l[0]) || n[i].prev != at(l[1])) return false;
    }
    return true;
}

// The index of the first case that fails, or -1: a failing static_assert
// shows the index.
constexpr int first_failing_case() {
    int i = 0;
    for (const edge::Case &c : edge::kCases) {
        if (!run(c)) return i;
        ++i;
    }
    return -1;
}
static_assert(first_failing_case() == -1, "an edge case fails in constant evaluation");

// Walking in a constant expression too: a ring with a fixed head.
constexpr int sum_of_ring() {
    Node head{nullptr, nullptr, 0}, a{nullptr, nullptr, 1}, b{nullptr, nullptr, 2};
    head.next = head.prev = &head;
    insremque::insert_after(&a, &head);
    insremque::insert_after(&b, &a);
    int sum = 0;
    for (Node &e : insremque::ring(&head)) sum = sum * 10 + e.value;
    return sum;
}
static_assert(sum_of_ring() == 12);

static_assert(noexcept(insremque::insert_after(static_cast<Node *>(nullptr), nullptr)));
static_assert(noexcept(insremque::unlink(static_cast<Node *>(nullptr))));
static_assert(insremque::is_element_v<Node>);

// Records that the interface recognises, and records that it does not.
struct Qelem {
    Qelem *forward;
    Qelem *backward;
};
struct Page {
    queue_element link;
    int number;
};
struct Renamed {
    Renamed *fw;
    Renamed *bw;
    int id;
};
struct LinksLast {
    int id;
    LinksLast *next;
    LinksLast *prev;
};
struct Swapped {
    Swapped *prev;
    Swapped *next;
};
static_assert(insremque::is_element_v<Qelem>);
static_assert(!insremque::is_element_v<LinksLast>);
static_assert(!insremque::is_element_v<Swapped>);
static_assert(!insremque::is_element_v<int>);
static_assert(!insremque::is_element_v<const Node>);
static_assert(!insremque::is_element_v<volatile Node>);

// Pinned: a record whose const and volatile forms get element_traits too
// (below); the interface still rejects them.
struct Pinned {
    Pinned *next;
    Pinned *prev;
};

// A forward iterator: a walk may be taken up again from a saved position;
// a ring's is bidirectional, since its end is an element too.
static_assert(std::is_same_v<std::iterator_traits<insremque::iterator<Node>>::iterator_category,
                             std::forward_iterator_tag>);
static_assert(
    std::is_same_v<std::iterator_traits<insremque::ring_iterator<Node>>::iterator_category,
                   std::bidirectional_iterator_tag>);
static_assert(
    std::is_same_v<decltype(*insremque::linear(static_cast<const Node *>(nullptr)).begin()),
                   const Node &>);

// Links from a base class, as Boost.Intrusive's base hooks: recognised
// without a specialisation, unless the record is polymorphic.
struct Hook {
    Hook *next;
    Hook *prev;
};
struct Task : Hook {
    int value;
};
struct PolymorphicTask : Hook {
    virtual ~PolymorphicTask() = default;
    int value;
};
static_assert(insremque::is_element_v<Hook>);
static_assert(insremque::is_element_v<Task>);
static_assert(!std::is_standard_layout_v<Task>);
static_assert(!insremque::is_element_v<PolymorphicTask>);
static_assert(!insremque::is_element_v<const Task>);

// Base-class links in a constant expression: a, b, c, then b unlinked.
constexpr bool links_through_the_base() {
    Task a{}, b{}, c{};
    insremque::insert_after(&a, nullptr);
    insremque::insert_after(&c, &a);
    insremque::insert_after(&b, &a);
    insremque::unlink(&b);
    return a.next == &c && c.prev == &a && a.prev == nullptr && c.next == nullptr && b.next == &c &&
           b.prev == &a;
}
static_assert(links_through_the_base());

// A polymorphic record whose traits name its links: still rejected, since
// the links cannot be known to start it.
struct PolymorphicLinks {
    PolymorphicLinks *next;
    PolymorphicLinks *prev;
    virtual ~PolymorphicLinks() = default;
};

// The forward/backward names: the first link is the forward one.
constexpr bool links_forward_first() {
    Qelem a{}, b{};
    insremque::insert_after(&a, nullptr);
    insremque::insert_after(&b, &a);
    insremque::unlink(&a);
    return a.forward == &b && a.backward == nullptr && b.forward == nullptr &&
           b.backward == nullptr;
}
static_assert(links_forward_first());

} // namespace

template <>
struct insremque::element_traits<Page> : INSREMQUE_EMBEDDED_LINKS(Page, link) {};
template <>
struct insremque::element_traits<Renamed>
    : insremque::self_links<Renamed, &Renamed::fw, &Renamed::bw> {};

// Not even when element_traits is specialised for the const or volatile
// record: the operations write its links.
template <>
struct insremque::element_traits<const Pinned> : insremque::element_traits<Pinned> {};
template <>
struct insremque::element_traits<volatile Pinned> : insremque::element_traits<Pinned> {};
static_assert(insremque::element_traits<const Pinned>::begins_with_links);
static_assert(!insremque::is_element_v<const Pinned>);
static_assert(!insremque::is_element_v<volatile Pinned>);

template <>
struct insremque::element_traits<PolymorphicLinks>
    : insremque::self_links<PolymorphicLinks, &PolymorphicLinks::next, &PolymorphicLinks::prev> {};
static_assert(insremque::element_traits<PolymorphicLinks>::begins_with_links);
static_assert(!insremque::is_element_v<PolymorphicLinks>);

namespace {

static_assert(insremque::is_element_v<Page>);
static_assert(insremque::is_element_v<Renamed>);

template <class Range>
std::vector<int> values(Range r) {
    std::vector<int> out;
    for (auto &e : r) out.push_back(e.value);
    return out;
}

TEST(Typed, WalksALinearQueue) {
    Node n[4] = {
        {nullptr, nullptr, 0}, {nullptr, nullptr, 1}, {nullptr, nullptr, 2}, {nullptr, nullptr, 3}};
    EXPECT_TRUE(values(insremque::linear(static_cast<Node *>(nullptr))).empty());
    insremque::insert_after(&n[0], nullptr);
    EXPECT_EQ(values(insremque::linear(&n[0])), (std::vector<int>{0}));
    insremque::insert_after(&n[2], &n[0]);
    insremque::insert_after(&n[1], &n[0]);
    insremque::insert_after(&n[3], &n[2]);
    EXPECT_EQ(values(insremque::linear(&n[0])), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(values(insremque::linear(&n[2])), (std::vector<int>{2, 3}));
}

TEST(Typed, WalksARingWithAFixedHead) {
    Node head{nullptr, nullptr, -1},
        n[3] = {{nullptr, nullptr, 0}, {nullptr, nullptr, 1}, {nullptr, nullptr, 2}};
    head.next = head.prev = &head;
    EXPECT_TRUE(values(insremque::ring(&head)).empty());
    for (Node &e : n) insremque::insert_after(&e, head.prev); // append at the tail
    EXPECT_EQ(values(insremque::ring(&head)), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(head.prev, &n[2]);
}

// An element may be unlinked while the walk stands on it: its links still
// name its old neighbours, so the walk goes on from there.
TEST(Typed, UnlinksDuringAWalk) {
    Node head{nullptr, nullptr, -1}, n[5];
    head.next = head.prev = &head;
    for (int i = 0; i < 5; ++i) {
        n[i].value = i;
        insremque::insert_after(&n[i], head.prev);
    }
    for (Node &e : insremque::ring(&head))
        if (e.value % 2 == 1) insremque::unlink(&e);
    EXPECT_EQ(values(insremque::ring(&head)), (std::vector<int>{0, 2, 4}));
}

// Other link layouts, and the same records handed to the C functions.
TEST(Typed, OtherLayoutsShareTheCLayout) {
    ASSERT_TRUE(insremque_test_own_symbols(insque, remque));
    Page p[3] = {{{nullptr, nullptr}, 10}, {{nullptr, nullptr}, 11}, {{nullptr, nullptr}, 12}};
    insremque::insert_after(&p[0], nullptr);
    ::insque(&p[1], &p[0]); // the C function on the same record
    insremque::insert_after(&p[2], &p[1]);
    std::vector<int> seen;
    for (Page &e : insremque::linear(&p[0])) seen.push_back(e.number);
    EXPECT_EQ(seen, (std::vector<int>{10, 11, 12}));
    ::remque(&p[1]);
    EXPECT_EQ(p[0].link.forward, &p[2].link);
    EXPECT_EQ(p[2].link.backward, &p[0].link);

    Renamed r[2] = {{nullptr, nullptr, 1}, {nullptr, nullptr, 2}};
    r[0].fw = r[0].bw = &r[0];
    insremque::insert_after(&r[1], &r[0]);
    EXPECT_EQ(r[0].fw, &r[1]);
    EXPECT_EQ(r[0].bw, &r[1]);
    insremque::unlink(&r[0]);
    EXPECT_EQ(r[1].fw, &r[1]);
}

// Stale links are cleared by the nullptr overload, for each kind of links;
// embedded links are unlinked through the typed interface as well.
TEST(Typed, NullPredecessorClearsBothLinks) {
    Node stale{};
    Node x{&stale, &stale, 0};
    insremque::insert_after(&x, nullptr);
    EXPECT_EQ(x.next, nullptr);
    EXPECT_EQ(x.prev, nullptr);

    Page spare{}, p{{&spare.link, &spare.link}, 1};
    insremque::insert_after(&p, nullptr);
    EXPECT_EQ(p.link.forward, nullptr);
    EXPECT_EQ(p.link.backward, nullptr);

    Renamed other{}, r{&other, &other, 1};
    insremque::insert_after(&r, nullptr);
    EXPECT_EQ(r.fw, nullptr);
    EXPECT_EQ(r.bw, nullptr);
}

TEST(Typed, UnlinksEmbeddedLinks) {
    Page p[3] = {{{nullptr, nullptr}, 0}, {{nullptr, nullptr}, 1}, {{nullptr, nullptr}, 2}};
    insremque::insert_after(&p[0], nullptr);
    insremque::insert_after(&p[1], &p[0]);
    insremque::insert_after(&p[2], &p[1]);
    insremque::unlink(&p[1]);
    EXPECT_EQ(p[0].link.forward, &p[2].link);
    EXPECT_EQ(p[0].link.backward, nullptr);
    EXPECT_EQ(p[2].link.forward, nullptr);
    EXPECT_EQ(p[2].link.backward, &p[0].link);
    EXPECT_EQ(p[1].link.forward, &p[2].link); // its own links are kept
    EXPECT_EQ(p[1].link.backward, &p[0].link);
}

TEST(Typed, PostIncrementAdvancesAndReturnsThePlaceBefore) {
    Node a{nullptr, nullptr, 1}, b{nullptr, nullptr, 2};
    insremque::insert_after(&a, nullptr);
    insremque::insert_after(&b, &a);
    auto it = insremque::linear(&a).begin();
    auto before = it++;
    EXPECT_EQ(&*before, &a);
    EXPECT_EQ(&*it, &b);
    it++;
    EXPECT_TRUE(it == insremque::linear(&a).end());
}

// Walking writes nothing, so const records are walked: forward, backward
// from an element of a linear queue, and around a ring.
TEST(Typed, WalksConstRecords) {
    Node head{nullptr, nullptr, -1},
        n[3] = {{nullptr, nullptr, 0}, {nullptr, nullptr, 1}, {nullptr, nullptr, 2}};
    insremque::insert_after(&n[0], nullptr);
    insremque::insert_after(&n[1], &n[0]);
    insremque::insert_after(&n[2], &n[1]);
    const Node *first = &n[0], *last = &n[2];
    EXPECT_EQ(values(insremque::linear(first)), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(values(insremque::backward(last)), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(values(insremque::backward(&n[1])), (std::vector<int>{1, 0}));
    EXPECT_TRUE(values(insremque::backward(static_cast<const Node *>(nullptr))).empty());
    head.next = head.prev = &head;
    Node r[2] = {{nullptr, nullptr, 5}, {nullptr, nullptr, 6}};
    insremque::insert_after(&r[0], &head);
    insremque::insert_after(&r[1], &r[0]);
    const Node *fixed = &head;
    EXPECT_EQ(values(insremque::ring(fixed)), (std::vector<int>{5, 6}));
}

// A ring walks backward too: rbegin() starts at the last element, -- steps
// back from any place, the end (the head) included.
TEST(Typed, WalksARingBackward) {
    Node head{nullptr, nullptr, -1}, n[3];
    head.next = head.prev = &head;
    EXPECT_TRUE(insremque::ring(&head).rbegin() == insremque::ring(&head).rend());
    for (int i = 0; i < 3; ++i) {
        n[i].value = i;
        insremque::insert_after(&n[i], head.prev);
    }
    std::vector<int> back;
    const auto r = insremque::ring(&head);
    for (auto it = r.rbegin(); it != r.rend(); ++it) back.push_back(it->value);
    EXPECT_EQ(back, (std::vector<int>{2, 1, 0}));
    auto at = r.end();
    EXPECT_EQ(&*--at, &n[2]);
    EXPECT_EQ(&*at--, &n[2]);
    EXPECT_EQ(&*at, &n[1]);
    EXPECT_EQ(&*std::prev(r.begin(), 2), &n[2]) << "back past the head, around the ring";
    // Code written for a forward walk takes a ring's iterator.
    insremque::iterator<Node> forward = r.begin();
    EXPECT_EQ(&*forward, &n[0]);
}

// Records with links in a base class: linked, unlinked and walked as Tasks,
// each link pointing at the Hook inside its neighbour.
TEST(Typed, LinksThroughABaseClass) {
    Task t[3];
    for (int i = 0; i < 3; ++i) t[i].value = i;
    insremque::insert_after(&t[0], nullptr);
    insremque::insert_after(&t[2], &t[0]);
    insremque::insert_after(&t[1], &t[0]);
    EXPECT_EQ(values(insremque::linear(&t[0])), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(values(insremque::backward(&t[2])), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(t[0].next, static_cast<Hook *>(&t[1]));
    insremque::unlink(&t[1]);
    EXPECT_EQ(values(insremque::linear(static_cast<const Task *>(&t[0]))),
              (std::vector<int>{0, 2}));
    Task head{};
    head.next = head.prev = &head;
    insremque::insert_after(&t[1], &head);
    EXPECT_EQ(values(insremque::ring(&head)), (std::vector<int>{1}));
}

// Walking writes nothing, so const records are walked: forward, backward
// from an element of a linear queue, and around a ring.
} // namespace

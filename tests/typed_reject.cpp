// SPDX-License-Identifier: MIT
// Records that cannot be queue elements; each REJECT value must fail to
// compile with the interface's own message, the one on its "expect:" line
// (which tests/CMakeLists.txt reads), and no other error, through each
// entry point.  REJECT=0 is a valid record, so that the check itself is
// known to compile.
#include <insremque.hpp>

#if REJECT == 0
struct Record {
    Record *next;
    Record *prev;
    int id;
};
#elif REJECT == 1                // not standard-layout: a virtual function
// expect: the record type is not standard-layout
struct Record {
    Record *next;
    Record *prev;
    virtual ~Record();
};
#elif REJECT == 2                // the links are not at the start
// expect: the record type does not begin with its two links
struct Record {
    int id;
    Record *next;
    Record *prev;
};
#elif REJECT == 3                // no links at all
// expect: the record type does not begin with its two links
struct Record {
    int id;
};
#elif REJECT == 4                // links in the wrong order
// expect: the record type does not begin with its two links
struct Record {
    Record *prev;
    Record *next;
};
#elif REJECT == 5                // the embedded queue_element is not the first member
// expect: the queue_element must be the record's first member
struct Record {
    int id;
    queue_element link;
};
template <>
struct insremque::element_traits<Record> : INSREMQUE_EMBEDDED_LINKS(Record, link) {};
#elif REJECT == 6                // the forward link first, but not the backward link next
// expect: the record type does not begin with its two links
struct Record {
    Record *next;
    int id;
    Record *prev;
};
#elif REJECT == 7                // both links together, but not first
// expect: the record type does not begin with its two links
struct Record {
    int id;
    Record *forward;
    Record *backward;
};
#elif REJECT == 8 || REJECT == 9 // a valid record, const or volatile
// expect: a queue element cannot be const or volatile
struct Plain {
    Plain *next;
    Plain *prev;
};
#if REJECT == 8
using Record = const Plain;
#else
using Record = volatile Plain;
#endif
#elif REJECT == 10 // both pairs of names
// expect: the record type has both next/prev and forward/backward members
struct Record {
    Record *next;
    Record *prev;
    Record *forward;
    Record *backward;
};
#elif REJECT == 11 // a prev of another type
// expect: the record type does not begin with its two links
struct Record {
    Record *next;
    void *prev;
};
#elif REJECT == 12 // forward and backward, with a member between them
// expect: the record type does not begin with its two links
struct Record {
    Record *forward;
    int id;
    Record *backward;
};
#elif REJECT == 13 // polymorphic, though its traits name the links
// expect: the record type is not standard-layout
struct Record {
    Record *next;
    Record *prev;
    virtual void f();
};
template <>
struct insremque::element_traits<Record>
    : insremque::self_links<Record, &Record::next, &Record::prev> {};
#elif REJECT == 14 // a forward link of the record's type, a backward one of another
// expect: the record type does not begin with its two links
struct Record {
    Record *forward;
    void *backward;
};
#elif REJECT == 15 // links from a base class, in a polymorphic record
// expect: a record that takes its links from a base class cannot be polymorphic
struct Node {
    Node *next;
    Node *prev;
};
struct Record : Node {
    virtual ~Record();
};
#elif REJECT == 16 // not a class
// expect: a queue element must be a class type
using Record = int;
#elif REJECT == 17 // traits that take the links from a class that is not a base
// expect: base_links<T, B> needs B to be a base class of T
struct Node {
    Node *next;
    Node *prev;
};
struct Record {
    Node *next;
    Node *prev;
};
template <>
struct insremque::element_traits<Record> : insremque::base_links<Record, Node> {};
#elif REJECT == 18 // traits that take the links from the record itself as its base
// expect: base_links<T, B> needs B to be a base class of T
struct Record {
    Record *next;
    Record *prev;
};
template <>
struct insremque::element_traits<Record> : insremque::base_links<Record, Record> {};
#endif

// What the operations reject, is_element_v rejects too.
static_assert(insremque::is_element_v<Record> == (REJECT == 0), "is_element_v disagrees");

// Each entry point rejects the record on its own: ENTRY picks one.
#ifndef ENTRY
#define ENTRY 0
#endif
void use(Record *a, Record *b) {
#if ENTRY == 0
    insremque::insert_after(a, b);
#elif ENTRY == 1
    insremque::unlink(a);
#elif ENTRY == 2
    for (Record &r : insremque::linear(a)) (void)r;
#else
    for (Record &r : insremque::ring(a)) (void)r;
#endif
    (void)b;
}

// SPDX-License-Identifier: MIT
// insremque.hpp: insque and remque for C++ record types, type-checked and
// inline.
//
// The same linking steps as the exported C functions (one definition, in
// <insremque/steps.hpp>), instantiated on the caller's own record type, so
// the compiler sees every link access with its real type.  Everything here is
// noexcept, and constexpr wherever the record's links allow it.  These
// functions are inlined into the caller: they never enter the profiler's
// mcount hook, even in a program built with -pg, and never check their
// arguments; insremque::checked's do, with the checked archive's rules
// (link that archive), and the profiled archive's ::insque / ::remque count.
//
//     struct job { job *next; job *prev; int id; };   // links first
//
//     job a{}, b{};
//     insremque::insert_after(&a, nullptr);                      // a alone
//     insremque::insert_after(&b, &a);                           // a, b
//     for (job &j : insremque::linear(&a)) { ... }
//     insremque::unlink(&a);                                     // b
//
// Which records are accepted (is_element_v): a class type, not const or
// volatile, that
//   - is standard-layout and begins with its two links, T *next then
//     T *prev (or T *forward then T *backward), or names them through a
//     specialisation of element_traits (self_links, embedded_links); or
//   - takes them from a base class that is such a record itself, as
//     Boost.Intrusive's base hooks do (struct task : node { int id; }),
//     and is not polymorphic.  Its links then point at the base inside each
//     neighbour, and the operations convert with static_cast, so every
//     element of that queue must be of the derived type.
// Any other type is rejected with one compile-time message that says why.
//
// The walks (linear, ring, backward) take const records too: walking
// writes nothing.  insremque.hpp(3insremque) restates each declaration's
// contract.
//
// Requires C++17 (a C++14 or C++11 program that includes it gets one
// #error, and nothing else).
#ifndef INSREMQUE_HPP
#define INSREMQUE_HPP

#if __cplusplus < 201703L && !(defined(_MSVC_LANG) && _MSVC_LANG >= 201703L)
#error "insremque.hpp needs C++17 or later (-std=c++17); <insremque.h> serves C and older C++"
#if __cplusplus >= 201103L
// Names that accept any use, so that the #error above is the only message.
#include <insremque.h>

#include <cstddef>

namespace insremque {
namespace detail {
template <class T>
struct no_range {
    T *begin() const noexcept { return nullptr; }
    T *end() const noexcept { return nullptr; }
};
} // namespace detail
template <class T>
struct element_traits {};
template <class T, T *T::*, T *T::*>
struct self_links {};
template <class T, queue_element T::*, std::size_t>
struct embedded_links {};
template <class... A>
void insert_after(A &&...) noexcept {}
template <class... A>
void unlink(A &&...) noexcept {}
template <class T>
detail::no_range<T> linear(T *) noexcept {
    return {};
}
template <class T>
detail::no_range<T> ring(T *) noexcept {
    return {};
}
template <class T>
detail::no_range<T> backward(T *) noexcept {
    return {};
}
namespace checked {
template <class... A>
void insert_after(A &&...) noexcept {}
template <class... A>
void unlink(A &&...) noexcept {}
} // namespace checked
} // namespace insremque
#define INSREMQUE_EMBEDDED_LINKS(record, member)                                                   \
    ::insremque::embedded_links<record, &record::member, 0>
#endif
#else

#include <insremque.h>
#include <insremque/steps.hpp>

#include <cstddef>
#include <iterator>
#include <type_traits>

namespace insremque {

// ---------------------------------------------------------------------------
// Describing a record's links

// Links held as two members of type T*, named by member pointers.  Use it to
// specialise element_traits for a record whose links have other names than
// the ones recognised by default.  The record must still begin with them, in
// this order, to be passed to the C functions too; a specialisation vouches
// for that itself.
template <class T, T *T::*Forward, T *T::*Backward>
struct self_links {
    static constexpr bool begins_with_links = true;
    static constexpr INSREMQUE_INLINE T *forward(T *e) noexcept { return e->*Forward; }
    static constexpr INSREMQUE_INLINE T *backward(T *e) noexcept { return e->*Backward; }
    static constexpr INSREMQUE_INLINE void set_forward(T *e, T *v) noexcept { e->*Forward = v; }
    static constexpr INSREMQUE_INLINE void set_backward(T *e, T *v) noexcept { e->*Backward = v; }
    static constexpr INSREMQUE_INLINE void clear(T *e) noexcept {
        e->*Forward = nullptr;
        detail::apart(e)->*Backward = nullptr; // two stores, not one wide one
    }
};

// Links held in a queue_element that is the record's first member, named
// with INSREMQUE_EMBEDDED_LINKS(record, member):
//
//     struct page { queue_element link; int number; };
//     template <> struct insremque::element_traits<page>
//         : INSREMQUE_EMBEDDED_LINKS(page, link) {};
//
// The member is given by its pointer and by its offset, which C++17 can
// check in a constant expression where a member pointer cannot: a record
// whose queue_element is not its first member is rejected at compile time,
// by the operations, with one message.
// The links then point at the queue_element inside the neighbouring record,
// which is where that record starts; converting between the two is a
// reinterpret_cast, so these records cannot be linked in constant
// expressions.
template <class T, queue_element T::*Link, std::size_t Offset>
struct embedded_links {
    // Where it is false, the operations say that the member is not first.
    static constexpr bool begins_with_links = Offset == 0;
    static constexpr bool embedded = true;
    // A queue_element at the start of a standard-layout record has the
    // record's own address (pointer-interconvertible), so either pointer
    // converts to the other, and a null link stays null.
    static INSREMQUE_INLINE T *record(queue_element *q) noexcept {
        return reinterpret_cast<T *>(q);
    }
    static INSREMQUE_INLINE queue_element *link(T *e) noexcept {
        return reinterpret_cast<queue_element *>(e);
    }
    static INSREMQUE_INLINE T *forward(T *e) noexcept { return record((e->*Link).forward); }
    static INSREMQUE_INLINE T *backward(T *e) noexcept { return record((e->*Link).backward); }
    static INSREMQUE_INLINE void set_forward(T *e, T *v) noexcept { (e->*Link).forward = link(v); }
    static INSREMQUE_INLINE void set_backward(T *e, T *v) noexcept {
        (e->*Link).backward = link(v);
    }
    static INSREMQUE_INLINE void clear(T *e) noexcept {
        (e->*Link).forward = nullptr;
        (detail::apart(e)->*Link).backward = nullptr; // two stores, not one wide one
    }
};

#define INSREMQUE_EMBEDDED_LINKS(record, member)                                                   \
    ::insremque::embedded_links<record, &record::member, offsetof(record, member)>

namespace detail {

// Records whose first two members are pointers to the record itself, named
// next and prev, or forward and backward, are recognised without a
// specialisation.  The order of the members is checked.
template <class T, class = void>
struct next_prev : std::false_type {};
template <class T>
struct next_prev<T, std::enable_if_t<std::is_same_v<decltype(T::next), T *> &&
                                     std::is_same_v<decltype(T::prev), T *>>> : std::true_type {};

template <class T, class = void>
struct forward_backward : std::false_type {};
template <class T>
struct forward_backward<T, std::enable_if_t<std::is_same_v<decltype(T::forward), T *> &&
                                            std::is_same_v<decltype(T::backward), T *>>>
    : std::true_type {};

struct no_links {
    static constexpr bool begins_with_links = false;
};

template <class T, bool Layout = std::is_standard_layout_v<T>, bool NextPrev = next_prev<T>::value,
          bool ForwardBackward = forward_backward<T>::value>
struct named_links : no_links {
    // Both pairs of names: which pair is the links is for the record's
    // author to say.
    static constexpr bool ambiguous = NextPrev && ForwardBackward;
};

template <class T>
struct named_links<T, true, true, false> : self_links<T, &T::next, &T::prev> {
    static constexpr bool begins_with_links =
        offsetof(T, next) == 0 && offsetof(T, prev) == sizeof(T *);
};

template <class T>
struct named_links<T, true, false, true> : self_links<T, &T::forward, &T::backward> {
    static constexpr bool begins_with_links =
        offsetof(T, forward) == 0 && offsetof(T, backward) == sizeof(T *);
};

// The base class B that a T takes its links from: next and prev (or forward
// and backward) that T inherits, both of type B *, from a base B other
// than T; void for none.
template <class T, class P>
struct base_of_pointer {
    using type = void;
};
template <class T, class B>
struct base_of_pointer<T, B *> {
    using type = std::conditional_t<!std::is_same_v<B, T> && std::is_base_of_v<B, T>, B, void>;
};
template <class T, class = void>
struct base_by_forward {
    using type = void;
};
template <class T>
struct base_by_forward<
    T, std::enable_if_t<std::is_same_v<decltype(T::forward), decltype(T::backward)>>>
    : base_of_pointer<T, decltype(T::forward)> {};
template <class T, class = void>
struct links_base_of : base_by_forward<T> {};
template <class T>
struct links_base_of<
    T, std::enable_if_t<std::is_same_v<decltype(T::next), decltype(T::prev)> &&
                        !std::is_void_v<typename base_of_pointer<T, decltype(T::next)>::type>>>
    : base_of_pointer<T, decltype(T::next)> {};

} // namespace detail

template <class T>
struct element_traits;

namespace detail {
template <class T>
struct begins_with_links : std::bool_constant<element_traits<T>::begins_with_links> {};
} // namespace detail

// Links held in a base class B of T that is a record with links of its
// own: struct task : node { int id; }.  The links point at the node inside
// each neighbour, which static_cast turns into the task that holds it, so
// every element of such a queue must be a T.  Recognised without a
// specialisation; derive element_traits<T> from it to name the base where
// the links' names are others.
// (B must be a base class of T other than T; for any other B, T is not an
// element, and the operations stop with a message that says so.)
template <class T, class B>
struct base_links {
    static constexpr bool from_a_base = std::is_base_of_v<B, T> && !std::is_same_v<B, T>;
    // (B's traits only where B is a base: base_links<T, T> would ask T's
    // own, which are these.)
    static constexpr bool begins_with_links =
        std::conjunction_v<std::bool_constant<from_a_base>, detail::begins_with_links<B>>;
    static constexpr bool in_base = true;
    static constexpr INSREMQUE_INLINE T *record(B *b) noexcept { return static_cast<T *>(b); }
    static constexpr INSREMQUE_INLINE T *forward(T *e) noexcept {
        return record(element_traits<B>::forward(e));
    }
    static constexpr INSREMQUE_INLINE T *backward(T *e) noexcept {
        return record(element_traits<B>::backward(e));
    }
    static constexpr INSREMQUE_INLINE void set_forward(T *e, T *v) noexcept {
        element_traits<B>::set_forward(e, v);
    }
    static constexpr INSREMQUE_INLINE void set_backward(T *e, T *v) noexcept {
        element_traits<B>::set_backward(e, v);
    }
    static constexpr INSREMQUE_INLINE void clear(T *e) noexcept { element_traits<B>::clear(e); }
};

namespace detail {
template <class T, class B = typename links_base_of<T>::type>
struct default_links : base_links<T, B> {};
template <class T>
struct default_links<T, void> : named_links<T> {};
} // namespace detail

// How the operations reach the links of a T.  By default: T's first two
// members are T *next, T *prev (or T *forward, T *backward), or T inherits
// them from a base class that is such a record.  Specialise it, deriving
// from self_links, embedded_links or base_links, for any other record.
template <class T>
struct element_traits : detail::default_links<T> {};

namespace detail {

template <class T, class = void>
struct is_ambiguous : std::false_type {};
template <class T>
struct is_ambiguous<T, std::void_t<decltype(element_traits<T>::ambiguous)>>
    : std::bool_constant<element_traits<T>::ambiguous> {};

template <class T, class = void>
struct embedded : std::false_type {};
template <class T>
struct embedded<T, std::void_t<decltype(element_traits<T>::embedded)>> : std::true_type {};

template <class T, class = void>
struct links_in_base : std::false_type {};
template <class T>
struct links_in_base<T, std::void_t<decltype(element_traits<T>::in_base)>>
    : std::bool_constant<element_traits<T>::in_base> {};

// Traits of base_links<T, B> whose B is no base of T.
template <class T, class = void>
struct not_from_a_base : std::false_type {};
template <class T>
struct not_from_a_base<T, std::void_t<decltype(element_traits<T>::from_a_base)>>
    : std::bool_constant<!element_traits<T>::from_a_base> {};

template <class>
inline constexpr bool always_false = false;

// Whether T is an element, and if not, exactly one message that says why:
// the first rule that it breaks.  The operations instantiate nothing more
// for a type that is not, so that no other error follows the message.
template <class T>
constexpr bool require_element() noexcept {
    if constexpr (!std::is_class_v<T>) {
        static_assert(always_false<T>, "insremque: a queue element must be a class type");
        return false;
    } else if constexpr (std::is_const_v<T> || std::is_volatile_v<T>) {
        static_assert(always_false<T>,
                      "insremque: a queue element cannot be const or volatile: the operations "
                      "write its links");
        return false;
    } else if constexpr (not_from_a_base<T>::value) {
        static_assert(always_false<T>,
                      "insremque: base_links<T, B> needs B to be a base class of T");
        return false;
    } else if constexpr (links_in_base<T>::value && std::is_polymorphic_v<T>) {
        static_assert(always_false<T>,
                      "insremque: a record that takes its links from a base class cannot be "
                      "polymorphic");
        return false;
    } else if constexpr (!links_in_base<T>::value && !std::is_standard_layout_v<T>) {
        static_assert(always_false<T>,
                      "insremque: the record type is not standard-layout, so it cannot be "
                      "known to begin with its links");
        return false;
    } else if constexpr (is_ambiguous<T>::value) {
        static_assert(always_false<T>,
                      "insremque: the record type has both next/prev and forward/backward "
                      "members; specialise insremque::element_traits to name its links");
        return false;
    } else if constexpr (!element_traits<T>::begins_with_links && embedded<T>::value) {
        static_assert(always_false<T>,
                      "insremque: the queue_element must be the record's first member");
        return false;
    } else if constexpr (!element_traits<T>::begins_with_links) {
        static_assert(always_false<T>,
                      "insremque: the record type does not begin with its two links (T *next, "
                      "T *prev, in that order); specialise insremque::element_traits otherwise");
        return false;
    } else {
        return true;
    }
}

// The same rules without a message.
template <class T>
constexpr bool element_rules() noexcept {
    if constexpr (!std::is_class_v<T> || std::is_const_v<T> || std::is_volatile_v<T>) {
        return false;
    } else if constexpr (links_in_base<T>::value) {
        return !std::is_polymorphic_v<T> && element_traits<T>::begins_with_links;
    } else if constexpr (!std::is_standard_layout_v<T> || is_ambiguous<T>::value) {
        return false;
    } else {
        return element_traits<T>::begins_with_links;
    }
}

} // namespace detail

// True when T can be linked by this interface: exactly the types that the
// operations accept (the rules at the top of this file).  A const or
// volatile record cannot be, since the operations write its links; a const
// one can still be walked.
template <class T>
inline constexpr bool is_element_v = detail::element_rules<T>();

// ---------------------------------------------------------------------------
// The operations

// insert_after(element, pred): links `element` into the queue directly
// after `pred`, as ::insque does.
// Requires: T is an element type (is_element_v<T>; otherwise one
//   compile-time message says why).  `element` is not null and is in no
//   queue; `pred` is null, or an element of a well-formed queue, or a lone
//   element (both links null, or both links to itself for a ring).
// Effects: with a null `pred`, sets both of `element`'s links to null, a
//   lone element of a new linear queue.  Otherwise, in this order: pred's
//   forward link becomes `element`; its old successor's backward link, if
//   that successor is not null, becomes `element`; `element`'s links become
//   the old successor and `pred`.  `element`'s old links are never read.
//   Nothing else is read or written.
// Complexity: constant; at most four link writes.
// Throws: nothing.
template <class T>
constexpr INSREMQUE_INLINE void insert_after(T *element, T *pred) noexcept {
    if constexpr (detail::require_element<T>())
        detail::insert_after<element_traits<T>, T *>(element, pred);
}

// insert_after(element, nullptr): as insert_after(element, (T *)nullptr).
template <class T>
constexpr INSREMQUE_INLINE void insert_after(T *element, std::nullptr_t) noexcept {
    insremque::insert_after(element, static_cast<T *>(nullptr));
}

// unlink(element): unlinks `element` from its queue, as ::remque does.
// Requires: T is an element type.  `element` is not null and is in a
//   well-formed queue, or is a lone element.
// Effects: its successor's backward link, if the successor is not null,
//   becomes its predecessor; its predecessor's forward link, if not null,
//   becomes its successor.  Its own links keep naming its former
//   neighbours, so an iterator standing on it still advances; a caller's
//   pointer to the start of the queue is not moved.
// Complexity: constant; at most two link writes.
// Throws: nothing.
template <class T>
constexpr INSREMQUE_INLINE void unlink(T *element) noexcept {
    if constexpr (detail::require_element<T>()) detail::unlink<element_traits<T>, T *>(element);
}

// ---------------------------------------------------------------------------
// Checked, inline

// The checked archive's rules, applied inline before the same steps: a call
// that would corrupt a queue writes nothing and is reported through the
// archive's out-of-line insremque_refused(), with the same message as
// ::insque and ::remque of the checked archive give (insque(3insremque)).
// The checks cost a few compares on the common path, and a call only when
// they refuse.  Link the checked archive (insremque::insremque_checked).
namespace checked {

// checked::insert_after(element, pred): insremque::insert_after, after the
// checked archive's rules.
// Requires: T is an element type; the checked archive is linked.
// Effects: when `element` is null, is `pred`, already follows or precedes
//   `pred`, or `pred`'s successor does not link back to `pred`: writes
//   nothing and calls insremque_refused() through
//   insremque_report_refusal(), naming this call's site.  Otherwise as
//   insremque::insert_after.
// Complexity: constant; reads at most three links before writing.
// Throws: nothing (the report must not throw).
template <class T>
constexpr INSREMQUE_INLINE void insert_after(T *element, T *pred) noexcept {
    if constexpr (detail::require_element<T>()) {
        const detail::refusal why = detail::check_insert<element_traits<T>, T *>(element, pred);
        if (__builtin_expect(why != detail::refusal::none, 0)) {
            insremque_report_refusal(INSREMQUE_INSQUE, static_cast<insremque_reason>(why), element,
                                     pred);
            return;
        }
        detail::insert_after<element_traits<T>, T *>(element, pred);
    }
}

// checked::insert_after(element, nullptr): as with (T *)nullptr; a null
// `element` is refused here too.
template <class T>
constexpr INSREMQUE_INLINE void insert_after(T *element, std::nullptr_t) noexcept {
    checked::insert_after(element, static_cast<T *>(nullptr));
}

// checked::unlink(element): insremque::unlink, after the checked archive's
// rules.
// Requires: T is an element type; the checked archive is linked.
// Effects: when `element` is null, or its successor does not link back to
//   it, or its predecessor does not link forward to it (a second unlink of
//   the same element, say): writes nothing and reports the call as
//   checked::insert_after does.  Otherwise as insremque::unlink.
// Complexity: constant; reads at most four links before writing.
// Throws: nothing (the report must not throw).
template <class T>
constexpr INSREMQUE_INLINE void unlink(T *element) noexcept {
    if constexpr (detail::require_element<T>()) {
        const detail::refusal why = detail::check_unlink<element_traits<T>, T *>(element);
        if (__builtin_expect(why != detail::refusal::none, 0)) {
            insremque_report_refusal(INSREMQUE_REMQUE, static_cast<insremque_reason>(why), element,
                                     nullptr);
            return;
        }
        detail::unlink_checked<element_traits<T>, T *>(element);
    }
}

} // namespace checked

// ---------------------------------------------------------------------------
// Walking a queue

namespace detail {

// The links of a T that may be const: read through the traits of the
// record, which write nothing when they read.
template <class T>
constexpr INSREMQUE_INLINE T *next_of(T *e) noexcept {
    return element_traits<std::remove_const_t<T>>::forward(const_cast<std::remove_const_t<T> *>(e));
}
template <class T>
constexpr INSREMQUE_INLINE T *prev_of(T *e) noexcept {
    return element_traits<std::remove_const_t<T>>::backward(
        const_cast<std::remove_const_t<T> *>(e));
}

// What a walk over a type that is not an element returns, after the one
// message: a range of nothing, so that the loop around it adds no error.
template <class T>
struct no_range {
    constexpr T *begin() const noexcept { return nullptr; }
    constexpr T *end() const noexcept { return nullptr; }
};

} // namespace detail

// A forward iterator over the elements of a linear queue, following forward
// links (or, when Backward, backward links) up to the null end.  T may be
// const.
template <class T, bool Backward = false>
class iterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::remove_cv_t<T>;
    using difference_type = std::ptrdiff_t;
    using pointer = T *;
    using reference = T &;

    constexpr iterator() noexcept = default;
    constexpr explicit iterator(T *at) noexcept : at_(at) {}

    constexpr T &operator*() const noexcept { return *at_; }
    constexpr T *operator->() const noexcept { return at_; }
    // Reads the link only when advancing, so the element just visited may
    // be unlinked first.
    constexpr iterator &operator++() noexcept {
        at_ = Backward ? detail::prev_of(at_) : detail::next_of(at_);
        return *this;
    }
    constexpr iterator operator++(int) noexcept {
        iterator before = *this;
        ++*this;
        return before;
    }
    friend constexpr bool operator==(iterator a, iterator b) noexcept { return a.at_ == b.at_; }
    friend constexpr bool operator!=(iterator a, iterator b) noexcept { return a.at_ != b.at_; }

private:
    T *at_ = nullptr;
};

// A bidirectional iterator over a ring with a fixed head: forward links
// ahead, backward links back, so that a reverse walk (rbegin(),
// std::views::reverse) starts from the last element.  T may be const.
template <class T>
class ring_iterator {
public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = std::remove_cv_t<T>;
    using difference_type = std::ptrdiff_t;
    using pointer = T *;
    using reference = T &;

    constexpr ring_iterator() noexcept = default;
    constexpr explicit ring_iterator(T *at) noexcept : at_(at) {}
    // Where code written for a forward walk names the iterator.
    constexpr operator iterator<T>() const noexcept { return iterator<T>(at_); }

    constexpr T &operator*() const noexcept { return *at_; }
    constexpr T *operator->() const noexcept { return at_; }
    constexpr ring_iterator &operator++() noexcept {
        at_ = detail::next_of(at_);
        return *this;
    }
    constexpr ring_iterator operator++(int) noexcept {
        ring_iterator before = *this;
        ++*this;
        return before;
    }
    constexpr ring_iterator &operator--() noexcept {
        at_ = detail::prev_of(at_);
        return *this;
    }
    constexpr ring_iterator operator--(int) noexcept {
        ring_iterator before = *this;
        --*this;
        return before;
    }
    friend constexpr bool operator==(ring_iterator a, ring_iterator b) noexcept {
        return a.at_ == b.at_;
    }
    friend constexpr bool operator!=(ring_iterator a, ring_iterator b) noexcept {
        return a.at_ != b.at_;
    }

private:
    T *at_ = nullptr;
};

// The elements of a linear queue from `first` up to its null end: forward
// (linear), or backward from `last` (backward).  A view: it holds one
// pointer and copies in constant time.
template <class T, bool Backward = false>
class linear_range {
public:
    constexpr linear_range() noexcept = default;
    constexpr explicit linear_range(T *first) noexcept : first_(first) {}
    constexpr iterator<T, Backward> begin() const noexcept { return iterator<T, Backward>(first_); }
    constexpr iterator<T, Backward> end() const noexcept { return iterator<T, Backward>(); }

private:
    T *first_ = nullptr;
};

// The elements of a ring after its fixed head `head`, in forward order,
// up to the head itself, which is not visited.  A view, and a
// bidirectional range: rbegin() and rend() walk it backward.
template <class T>
class ring_range {
public:
    constexpr ring_range() noexcept = default;
    constexpr explicit ring_range(T *head) noexcept : head_(head) {}
    constexpr ring_iterator<T> begin() const noexcept {
        return ring_iterator<T>(detail::next_of(head_));
    }
    constexpr ring_iterator<T> end() const noexcept { return ring_iterator<T>(head_); }
    constexpr std::reverse_iterator<ring_iterator<T>> rbegin() const noexcept {
        return std::reverse_iterator<ring_iterator<T>>(end());
    }
    constexpr std::reverse_iterator<ring_iterator<T>> rend() const noexcept {
        return std::reverse_iterator<ring_iterator<T>>(begin());
    }

private:
    T *head_ = nullptr;
};

namespace detail {
template <class T, class Range>
using walk = std::conditional_t<is_element_v<std::remove_const_t<T>>, Range, no_range<T>>;
} // namespace detail

// for (T &e : linear(first)): the elements of the linear queue that starts
// at `first`, forward.
// Requires: T (const or not) is an element type.  `first` is null (no
//   elements) or the first element of a well-formed linear queue, or any
//   element of one (the walk starts there).
// Effects: none; each step reads one forward link, when it is taken, so
//   the element just visited may be unlinked first.
// Complexity: constant per step.  Throws: nothing.
template <class T>
constexpr detail::walk<T, linear_range<T>> linear(T *first) noexcept {
    if constexpr (detail::require_element<T>())
        return linear_range<T>(first);
    else
        return {};
}
template <class T>
constexpr detail::walk<const T, linear_range<const T>> linear(const T *first) noexcept {
    if constexpr (detail::require_element<T>())
        return linear_range<const T>(first);
    else
        return {};
}

// for (T &e : backward(last)): the elements of a linear queue from `last`
// back to its null start, following backward links.
// Requires: T (const or not) is an element type; `last` is null or an
//   element of a well-formed linear queue.
// Effects: none, as linear's.  Complexity: constant per step.
// Throws: nothing.
template <class T>
constexpr detail::walk<T, linear_range<T, true>> backward(T *last) noexcept {
    if constexpr (detail::require_element<T>())
        return linear_range<T, true>(last);
    else
        return {};
}
template <class T>
constexpr detail::walk<const T, linear_range<const T, true>> backward(const T *last) noexcept {
    if constexpr (detail::require_element<T>())
        return linear_range<const T, true>(last);
    else
        return {};
}

// for (T &e : ring(&head)): the elements of the ring with the fixed head
// `head`, forward, excluding the head; none when the head is alone.  A
// bidirectional range: ring(&head).rbegin() walks it backward.
// Requires: T (const or not) is an element type; `head` is not null and is
//   an element of a well-formed ring (a lone head links to itself both
//   ways; a lone linear element, with null links, is not a ring).
// Effects: none; begin() reads the head's forward link, and each step the
//   link that it follows.  Complexity: constant per step.
// Throws: nothing.
template <class T>
constexpr detail::walk<T, ring_range<T>> ring(T *head) noexcept {
    if constexpr (detail::require_element<T>())
        return ring_range<T>(head);
    else
        return {};
}
template <class T>
constexpr detail::walk<const T, ring_range<const T>> ring(const T *head) noexcept {
    if constexpr (detail::require_element<T>())
        return ring_range<const T>(head);
    else
        return {};
}

} // namespace insremque

// The ranges are views, and borrowed: their iterators point into the
// caller's records, never into the range object.
#if __cplusplus >= 202002L && __has_include(<ranges>)
#include <ranges>
template <class T, bool Backward>
inline constexpr bool std::ranges::enable_borrowed_range<insremque::linear_range<T, Backward>> =
    true;
template <class T>
inline constexpr bool std::ranges::enable_borrowed_range<insremque::ring_range<T>> = true;
template <class T, bool Backward>
inline constexpr bool std::ranges::enable_view<insremque::linear_range<T, Backward>> = true;
template <class T>
inline constexpr bool std::ranges::enable_view<insremque::ring_range<T>> = true;
#endif

#endif // C++17

#endif // INSREMQUE_HPP

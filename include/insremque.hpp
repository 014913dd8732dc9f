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
// Requires C++17.
#ifndef INSREMQUE_HPP
#define INSREMQUE_HPP

#if __cplusplus < 201703L && !(defined(_MSVC_LANG) && _MSVC_LANG >= 201703L)
#error "insremque.hpp needs C++17 or later (-std=c++17); <insremque.h> serves C and older C++"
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
        e->*Backward = nullptr;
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
// whose queue_element is not its first member is rejected at compile time.
// The links then point at the queue_element inside the neighbouring record,
// which is where that record starts; converting between the two is a
// reinterpret_cast, so these records cannot be linked in constant
// expressions.
template <class T, queue_element T::*Link, std::size_t Offset>
struct embedded_links {
    static_assert(std::is_standard_layout_v<T>,
                  "insremque: the record type is not standard-layout, so it cannot be "
                  "known to begin with its links");
    static_assert(Offset == 0, "insremque: the queue_element must be the record's first member");
    static constexpr bool begins_with_links = Offset == 0;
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
        (e->*Link).backward = nullptr;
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

} // namespace detail

// How the operations reach the links of a T.  By default: T's first two
// members are T *next, T *prev (or T *forward, T *backward).  Specialise it,
// deriving from self_links or embedded_links, for any other record.
template <class T>
struct element_traits : detail::named_links<T> {};

// True when T can be linked by this interface: exactly the types that the
// operations accept.  A const or volatile record cannot be, since the
// operations write its links.
template <class T>
inline constexpr bool is_element_v =
    std::is_class_v<T> && !std::is_const_v<T> && !std::is_volatile_v<T> &&
    std::is_standard_layout_v<T> && element_traits<T>::begins_with_links;

namespace detail {

template <class T, class = void>
struct is_ambiguous : std::false_type {};
template <class T>
struct is_ambiguous<T, std::void_t<decltype(element_traits<T>::ambiguous)>>
    : std::bool_constant<element_traits<T>::ambiguous> {};

// One message for each reason a type is not an element, the first that
// applies.
template <class T>
constexpr void require_element() noexcept {
    static_assert(std::is_class_v<T>, "insremque: a queue element must be a class type");
    static_assert(!std::is_const_v<T> && !std::is_volatile_v<T>,
                  "insremque: a queue element cannot be const or volatile: the operations "
                  "write its links");
    if constexpr (std::is_class_v<T> && !std::is_const_v<T> && !std::is_volatile_v<T>) {
        static_assert(std::is_standard_layout_v<T>,
                      "insremque: the record type is not standard-layout, so it cannot be "
                      "known to begin with its links");
        static_assert(!is_ambiguous<T>::value,
                      "insremque: the record type has both next/prev and forward/backward "
                      "members; specialise insremque::element_traits to name its links");
        static_assert(is_ambiguous<T>::value || element_traits<T>::begins_with_links,
                      "insremque: the record type does not begin with its two links (T *next, "
                      "T *prev, in that order); specialise insremque::element_traits otherwise");
    }
}

} // namespace detail

// ---------------------------------------------------------------------------
// The operations

// Links `element` into the queue directly after `pred`, as ::insque does.  A
// null `pred` makes `element` a lone element of a new linear queue.  The
// element's old links are overwritten without being read.
template <class T>
constexpr INSREMQUE_INLINE void insert_after(T *element, T *pred) noexcept {
    detail::require_element<T>();
    detail::insert_after<element_traits<T>, T *>(element, pred);
}

template <class T>
constexpr INSREMQUE_INLINE void insert_after(T *element, std::nullptr_t) noexcept {
    insert_after(element, static_cast<T *>(nullptr));
}

// Unlinks `element` from its queue, as ::remque does.  Its own links keep
// naming its former neighbours, so an iterator standing on it still
// advances correctly.
template <class T>
constexpr INSREMQUE_INLINE void unlink(T *element) noexcept {
    detail::require_element<T>();
    detail::unlink<element_traits<T>, T *>(element);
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

template <class T>
constexpr INSREMQUE_INLINE void insert_after(T *element, T *pred) noexcept {
    detail::require_element<T>();
    const detail::refusal why = detail::check_insert<element_traits<T>, T *>(element, pred);
    if (__builtin_expect(why != detail::refusal::none, 0)) {
        insremque_report_refusal(INSREMQUE_INSQUE, static_cast<insremque_reason>(why), element,
                                 pred);
        return;
    }
    insremque::insert_after(element, pred);
}

template <class T>
constexpr INSREMQUE_INLINE void insert_after(T *element, std::nullptr_t) noexcept {
    insert_after(element, static_cast<T *>(nullptr));
}

template <class T>
constexpr INSREMQUE_INLINE void unlink(T *element) noexcept {
    detail::require_element<T>();
    const detail::refusal why = detail::check_unlink<element_traits<T>, T *>(element);
    if (__builtin_expect(why != detail::refusal::none, 0)) {
        insremque_report_refusal(INSREMQUE_REMQUE, static_cast<insremque_reason>(why), element,
                                 nullptr);
        return;
    }
    insremque::unlink(element);
}

} // namespace checked

// ---------------------------------------------------------------------------
// Walking a queue with range-for

// A forward iterator that follows forward links.
template <class T>
class iterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = T *;
    using reference = T &;

    constexpr iterator() noexcept = default;
    constexpr explicit iterator(T *at) noexcept : at_(at) {}

    constexpr T &operator*() const noexcept { return *at_; }
    constexpr T *operator->() const noexcept { return at_; }
    // Reads the forward link only when advancing, so the element just
    // visited may be unlinked first.
    constexpr iterator &operator++() noexcept {
        at_ = element_traits<T>::forward(at_);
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

// The elements of a linear queue from `first` up to its null end.
template <class T>
class linear_range {
public:
    constexpr explicit linear_range(T *first) noexcept : first_(first) {}
    constexpr iterator<T> begin() const noexcept { return iterator<T>(first_); }
    constexpr iterator<T> end() const noexcept { return iterator<T>(); }

private:
    T *first_;
};

// The elements of a ring after its fixed head `head`, in forward order,
// up to the head itself, which is not visited.
template <class T>
class ring_range {
public:
    constexpr explicit ring_range(T *head) noexcept : head_(head) {}
    constexpr iterator<T> begin() const noexcept {
        return iterator<T>(element_traits<T>::forward(head_));
    }
    constexpr iterator<T> end() const noexcept { return iterator<T>(head_); }

private:
    T *head_;
};

// for (T &e : linear(first)): every element of the linear queue starting at
// `first` (none if it is null).
template <class T>
constexpr linear_range<T> linear(T *first) noexcept {
    detail::require_element<T>();
    return linear_range<T>(first);
}

// for (T &e : ring(&head)): every element of the ring with the fixed head
// `head`, excluding the head; none when the head is alone.
template <class T>
constexpr ring_range<T> ring(T *head) noexcept {
    detail::require_element<T>();
    return ring_range<T>(head);
}

} // namespace insremque

#endif // C++17

#endif // INSREMQUE_HPP

// SPDX-License-Identifier: MIT
// The linking steps of insque() and remque(), written once.
//
// Every entry point (the exported C functions in each archive variant, and
// any typed C++ wrapper) instantiates these templates with its own way of
// reaching the two link words, so the order of reads and writes lives here
// only.  Not an interface on its own: include <insremque.h> to call the
// operations.
#ifndef INSREMQUE_STEPS_HPP
#define INSREMQUE_STEPS_HPP

#include <insremque.h>

// The steps are always inlined into the entry point that uses them, at any
// optimisation level: an entry point then runs as one function, so a
// profiled build counts one entry per call and nothing else.
#if defined(__GNUC__)
#define INSREMQUE_INLINE inline __attribute__((__always_inline__))
#else
#define INSREMQUE_INLINE inline
#endif

// How the tests of the null ends are laid out: a work queue's calls (the
// head taken out, put back at the tail) run straight through, and a ring's,
// whose neighbours are both there, take one jump per call.  A jump costs
// the front end, not the instruction count.
#if defined(__GNUC__)
#define INSREMQUE_SELDOM(c) __builtin_expect(static_cast<bool>(c), false)
#define INSREMQUE_MOSTLY(c) __builtin_expect(static_cast<bool>(c), true)
#else
#define INSREMQUE_SELDOM(c) (c)
#define INSREMQUE_MOSTLY(c) (c)
#endif

namespace insremque::detail {

// An element's two link words are written one after the other.  gcc's SLP
// vectoriser (on at -O2 from gcc 12) would merge the two writes into one
// vector store, which the next read of either link must then wait on; a
// caller's own -O2 build does not pass -fno-tree-slp-vectorize.
// apart(p) returns p through an empty asm statement: the compiler no
// longer knows that a write through p and one through apart(p) are
// neighbours, so it keeps them two plain stores, at no instruction's cost.
// 32-bit x86 without SSE has no vector register to merge them in, and
// there the statement would only cost the caller a register that it is
// short of: it is left out.
#if defined(__GNUC__) && (defined(__SSE__) || !defined(__i386__))
#define INSREMQUE_KEEP_APART 1
#else
#define INSREMQUE_KEEP_APART 0
#endif
#if INSREMQUE_KEEP_APART
template <class Ptr>
INSREMQUE_INLINE void hide(Ptr &p) noexcept {
    __asm__("" : "+r"(p));
}
#endif
template <class Ptr>
constexpr INSREMQUE_INLINE Ptr apart(Ptr p) noexcept {
#if INSREMQUE_KEEP_APART
    // (Taken only in constant evaluation, at compile time: never in a run.)
    if (!__builtin_is_constant_evaluated()) hide(p); // GCOVR_EXCL_BR_LINE
#endif
    return p;
}

// `Links` reaches an element's link words through static members
// forward(e), backward(e), set_forward(e, v), set_backward(e, v) and
// clear(e), which sets both links to null; e and v are of the element
// handle type `Ptr` (a pointer type).

// Link `element` after `pred`.  A null `pred` makes `element` a lone element
// of a linear queue.  The element's old links are never read.
template <class Links, class Ptr>
constexpr INSREMQUE_INLINE void insert_after(Ptr element, Ptr pred) noexcept {
    if (INSREMQUE_SELDOM(pred == nullptr)) {
        Links::clear(element);
        return;
    }
    // Read the successor before pred's forward link is overwritten.  In a
    // one-element ring the successor is pred itself, so the backward write
    // below is what closes the new two-element ring.
    Ptr succ = Links::forward(pred);
    Links::set_forward(pred, element);
    if (INSREMQUE_SELDOM(succ != nullptr)) {
        Links::set_backward(succ, element);
        Links::set_forward(element, succ);
        Links::set_backward(apart(element), pred);
        return;
    }
    // (A tail of its own, that the compiler does not merge with the one
    // above: a jump back to a shared one would cost a ring's call a second
    // jump and an instruction.)
    Links::set_forward(element, Ptr{});
    Links::set_backward(apart(element), pred);
}

// Unlink `element`.  Both of its links are read before anything is written,
// because in a one-element ring the writes land on the element itself.  Its
// links keep naming the former neighbours afterwards.
template <class Links, class Ptr>
constexpr INSREMQUE_INLINE void unlink(Ptr element) noexcept {
    Ptr succ = Links::forward(element);
    Ptr pred = Links::backward(element);
    if (INSREMQUE_MOSTLY(succ != nullptr)) {
        Links::set_backward(succ, pred);
    }
    if (INSREMQUE_SELDOM(pred != nullptr)) {
        Links::set_forward(pred, succ);
    }
}

// unlink(), for an entry point that has just passed check_unlink(): the
// same step, inlined on each side of a test of the successor.  gcc carries
// the check's tests of the two links over to the step's own; clang does
// not, and would test each link a second time.  Each copy here is made
// where those tests are known, and loses them.  (Unoptimised builds, where
// nothing is carried over, take the step once: each of its tests then goes
// both ways in one copy, as a coverage build measures them.)
template <class Links, class Ptr>
constexpr INSREMQUE_INLINE void unlink_checked(Ptr element) noexcept {
#ifdef __OPTIMIZE__
    if (INSREMQUE_MOSTLY(Links::forward(element) != nullptr))
        unlink<Links, Ptr>(element);
    else
#endif
        unlink<Links, Ptr>(element);
}

// Checks for a checked build, kept apart from the steps: each reads, in
// constant time, the links that the matching step is about to rely on, and
// writes nothing.

// Why a checked entry point refuses a call; `none` when it is sound.  The
// values are the C interface's enum insremque_reason, which fixes them.
enum class refusal : unsigned char {
    none = 0,
    null_element = INSREMQUE_NULL_ELEMENT,
    insert_self = INSREMQUE_INSERT_SELF,               // the element is the predecessor
    insert_successor = INSREMQUE_INSERT_SUCCESSOR,     // it already follows the predecessor
    insert_predecessor = INSREMQUE_INSERT_PREDECESSOR, // it already precedes the predecessor
    insert_corrupt = INSREMQUE_INSERT_CORRUPT,     // the predecessor's successor does not link back
    unlink_successor = INSREMQUE_UNLINK_SUCCESSOR, // its successor does not link back
    unlink_predecessor = INSREMQUE_UNLINK_PREDECESSOR, // its predecessor does not link forward
};

template <class Links, class Ptr>
constexpr INSREMQUE_INLINE refusal check_insert(Ptr element, Ptr pred) noexcept {
    if (element == nullptr) return refusal::null_element;
    if (pred == nullptr) return refusal::none;
    if (element == pred) return refusal::insert_self;
    Ptr succ = Links::forward(pred);
    if (element == succ) return refusal::insert_successor;
    if (element == Links::backward(pred)) return refusal::insert_predecessor;
    if (INSREMQUE_SELDOM(succ != nullptr) && Links::backward(succ) != pred)
        return refusal::insert_corrupt;
    return refusal::none;
}

// Both neighbours must link back to the element: the safe-unlink test, which
// keeps forged links from turning remque into an arbitrary write and also
// catches a second remque of the same element.
template <class Links, class Ptr>
constexpr INSREMQUE_INLINE refusal check_unlink(Ptr element) noexcept {
    if (element == nullptr) return refusal::null_element;
    Ptr succ = Links::forward(element);
    if (INSREMQUE_MOSTLY(succ != nullptr) && Links::backward(succ) != element)
        return refusal::unlink_successor;
    Ptr pred = Links::backward(element);
    if (INSREMQUE_SELDOM(pred != nullptr) && Links::forward(pred) != element)
        return refusal::unlink_predecessor;
    return refusal::none;
}

} // namespace insremque::detail

#endif // INSREMQUE_STEPS_HPP

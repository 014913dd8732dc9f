// SPDX-License-Identifier: MIT
// The operations that a test of the checked rules calls: the archive's
// ::insque and ::remque, or, with INSREMQUE_TEST_INLINE_CHECKED=1, the
// typed interface's insremque::checked, which applies the same rules
// inline.
#ifndef INSREMQUE_TEST_OPERATIONS_HPP
#define INSREMQUE_TEST_OPERATIONS_HPP

#include <insremque.h>

#include <type_traits>

#ifndef INSREMQUE_TEST_INLINE_CHECKED
#define INSREMQUE_TEST_INLINE_CHECKED 0
#endif
#if INSREMQUE_TEST_INLINE_CHECKED
#include <insremque.hpp>
#endif

namespace test {

// Inlined at every level, so that the call site of a refused call is the
// caller's own.  (pred in a non-deduced context, so that a null literal
// converts.)
template <class T>
__attribute__((always_inline)) inline void insert(T *element, std::remove_reference_t<T *> pred) {
#if INSREMQUE_TEST_INLINE_CHECKED
    insremque::checked::insert_after(element, pred);
#else
    insque(element, pred);
#endif
}

template <class T>
__attribute__((always_inline)) inline void remove(T *element) {
#if INSREMQUE_TEST_INLINE_CHECKED
    insremque::checked::unlink(element);
#else
    remque(element);
#endif
}

} // namespace test

#endif

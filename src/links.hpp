// SPDX-License-Identifier: MIT
// How the library's own code reaches an element's two link words.
#ifndef INSREMQUE_SRC_LINKS_HPP
#define INSREMQUE_SRC_LINKS_HPP

#include <insremque.h>
#include <insremque/steps.hpp>

#include <cstddef>

namespace insremque::internal {

// Callers link records of their own types, so the link words are reached
// as raw bytes: a typed access through queue_element would break the
// aliasing rules for those records, and a caller built with link-time
// optimisation could then be miscompiled.  Each copy is one move.  The
// compiler's builtin is named directly so that a fortified build (whose
// memcpy checks object sizes) compiles the same moves, and so that no build,
// unoptimised ones included, calls the C library for them.
struct raw_links {
    static constexpr std::size_t fwd = offsetof(queue_element, forward);
    static constexpr std::size_t bwd = offsetof(queue_element, backward);

    static INSREMQUE_INLINE void *load(const void *element, std::size_t offset) noexcept {
        void *value;
        __builtin_memcpy(&value, static_cast<const unsigned char *>(element) + offset,
                         sizeof value);
        return value;
    }
    static INSREMQUE_INLINE void store(void *element, std::size_t offset, void *value) noexcept {
        __builtin_memcpy(static_cast<unsigned char *>(element) + offset, &value, sizeof value);
    }
    static INSREMQUE_INLINE void *forward(void *e) noexcept { return load(e, fwd); }
    static INSREMQUE_INLINE void *backward(void *e) noexcept { return load(e, bwd); }
    static INSREMQUE_INLINE void set_forward(void *e, void *v) noexcept { store(e, fwd, v); }
    static INSREMQUE_INLINE void set_backward(void *e, void *v) noexcept { store(e, bwd, v); }
    // Both links at once (a null pointer is all zero bits on every target
    // of this library).  Being a different operation from the two link
    // writes at the end of insque, it is not merged with them into one
    // shared tail, which would cost the common path a register and moves.
    // Unoptimised builds would call memset for it, so they write the two
    // links one by one.
    static INSREMQUE_INLINE void clear(void *e) noexcept {
#ifdef __OPTIMIZE__
        __builtin_memset(e, 0, sizeof(queue_element));
#else
        store(e, fwd, nullptr);
        store(e, bwd, nullptr);
#endif
    }
};

static_assert(offsetof(queue_element, backward) == sizeof(void *),
              "the backward link follows the forward link directly");

} // namespace insremque::internal

#endif

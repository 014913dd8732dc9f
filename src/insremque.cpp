// insque() and remque() with C linkage, for callers' own record types.
#include <insremque.h>
#include <insremque/steps.hpp>

#include <cstddef>
#include <cstring>

namespace {

// Callers link records of their own types, so the link words are reached
// as raw bytes: a typed access through queue_element would break the
// aliasing rules for those records, and a caller built with link-time
// optimisation could then be miscompiled.  Each memcpy is one move.
struct raw_links {
    static constexpr std::size_t fwd = offsetof(queue_element, forward);
    static constexpr std::size_t bwd = offsetof(queue_element, backward);

    static INSREMQUE_INLINE void *load(const void *element, std::size_t offset) noexcept {
        void *value;
        std::memcpy(&value, static_cast<const unsigned char *>(element) + offset, sizeof value);
        return value;
    }
    static INSREMQUE_INLINE void store(void *element, std::size_t offset, void *value) noexcept {
        std::memcpy(static_cast<unsigned char *>(element) + offset, &value, sizeof value);
    }
    static INSREMQUE_INLINE void *forward(void *e) noexcept { return load(e, fwd); }
    static INSREMQUE_INLINE void *backward(void *e) noexcept { return load(e, bwd); }
    static INSREMQUE_INLINE void set_forward(void *e, void *v) noexcept { store(e, fwd, v); }
    static INSREMQUE_INLINE void set_backward(void *e, void *v) noexcept { store(e, bwd, v); }
};

static_assert(offsetof(queue_element, backward) == sizeof(void *),
              "the backward link follows the forward link directly");

} // namespace

extern "C" void insque(void *element, void *pred) noexcept {
    insremque::detail::insert_after<raw_links, void *>(element, pred);
}

extern "C" void remque(void *element) noexcept {
    insremque::detail::unlink<raw_links, void *>(element);
}

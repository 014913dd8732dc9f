// SPDX-License-Identifier: MIT
// The refusal path of the checked entry points: what they jump to when a
// check refuses a call.
#ifndef INSREMQUE_SRC_CHECKED_REFUSE_HPP
#define INSREMQUE_SRC_CHECKED_REFUSE_HPP

#include <insremque/steps.hpp>

// Hidden in declarations too, so that 32-bit x86 position-independent code
// calls and reaches them directly, with no GOT or PLT in between.
#pragma GCC visibility push(hidden)
namespace insremque::internal {

// The operation and the reason for refuse(), in one number: forming the
// operation's name's address would cost 32-bit x86 the set-up of its GOT
// pointer on the common path, and a fifth argument would not fit remque's
// own argument area there, which rules out the tail jump.
constexpr unsigned refusal_code(unsigned operation, detail::refusal why) noexcept {
    return operation << 8 | static_cast<unsigned>(why);
}

// Describes a refused call and hands it to insremque_refused().  Out of
// line and cold, and reached by a tail jump, so that the checked fast path
// stays a few compares and pays nothing to name the call site: the jump
// leaves the refused call's return address as this function's own (and
// where link-time optimisation inlines insque into its caller, the call
// here is the caller's own).  Builds where the compiler would not make the
// jump pass the address as `caller`.  It reads links again only to name
// them in the message; it writes nothing.  On 32-bit x86 its arguments come
// in registers, since the stack would hold more of them than insque's own,
// which rules out a tail jump.
#if defined(__i386__)
#define INSREMQUE_REFUSE_ATTRIBUTES __attribute__((cold, noinline, regparm(3)))
#else
#define INSREMQUE_REFUSE_ATTRIBUTES __attribute__((cold, noinline))
#endif
INSREMQUE_REFUSE_ATTRIBUTES
void refuse(unsigned code, void *element, void *pred, void *caller) noexcept;

} // namespace insremque::internal
#pragma GCC visibility pop

#endif

// SPDX-License-Identifier: MIT
// What the library's own functions ask of the compiler, beyond the
// language.
#ifndef INSREMQUE_SRC_ATTRIBUTES_HPP
#define INSREMQUE_SRC_ATTRIBUTES_HPP

// No stack protector's canary, where there is no buffer to guard (the entry
// points: -fstack-protector-all would check one on every call) or no guard
// yet (below).
#if defined(__has_attribute)
#if __has_attribute(__no_stack_protector__)
#define INSREMQUE_NO_STACK_PROTECTOR __attribute__((__no_stack_protector__))
#endif
#endif
#ifndef INSREMQUE_NO_STACK_PROTECTOR
#define INSREMQUE_NO_STACK_PROTECTOR
#endif

// Code that may run while the loader binds a program's references, before
// the stack protector's guard or the sanitizers' runtimes are set up
// (checked/exec_environment.hpp): the preloaded library's resolvers
// (INSREMQUE_EARLY_CODE), and what they inline (INSREMQUE_EARLY), which in
// the other builds is inline code like any other.
#define INSREMQUE_EARLY_CODE                                                                       \
    __attribute__((no_sanitize("address", "thread", "undefined"))) INSREMQUE_NO_STACK_PROTECTOR
#if defined(INSREMQUE_PRELOAD) && INSREMQUE_PRELOAD
#define INSREMQUE_EARLY __attribute__((always_inline)) INSREMQUE_EARLY_CODE inline
#else
#define INSREMQUE_EARLY inline
#endif

#endif

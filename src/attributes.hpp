// SPDX-License-Identifier: MIT
// What the library's own functions ask of the compiler, beyond the
// language.
#ifndef INSREMQUE_SRC_ATTRIBUTES_HPP
#define INSREMQUE_SRC_ATTRIBUTES_HPP

// No stack protector's canary, where there is no buffer to guard (the entry
// points: -fstack-protector-all would check one on every call).
#if defined(__has_attribute)
#if __has_attribute(__no_stack_protector__)
#define INSREMQUE_NO_STACK_PROTECTOR __attribute__((__no_stack_protector__))
#endif
#endif
#ifndef INSREMQUE_NO_STACK_PROTECTOR
#define INSREMQUE_NO_STACK_PROTECTOR
#endif

// The options' words and same() in checked/: inline code like any other.
#define INSREMQUE_EARLY inline

#endif

// SPDX-License-Identifier: MIT
// The counting library's exported insque and remque on 32-bit x86 (see
// insremque.cpp; on x86_64 the compiler's code is as short): each counts
// the call as count_checked_call does (summary.hpp), then jumps to the
// entry that does not count, which finds the arguments and the return
// address as the caller left them: its refusals name the caller's site.
//
// In assembly: the compiler's sets up the GOT pointer in a register that
// it must save, with two more, and keeps the arguments for the cold path
// (a thread's first count) on every path.  These use only the registers
// that a call may clobber: the common path is the GOT pointer, a read of
// the thread's count's address, its test and an add.
#include "summary.hpp"

#ifndef INSREMQUE_COUNTING
#define INSREMQUE_COUNTING 0
#endif

#if INSREMQUE_COUNTING && defined(__i386__)

// The entries' cold path, out of line.
extern "C" __attribute__((visibility("hidden"), cold, used)) void
insremque_count_slowly() noexcept {
    insremque::internal::count_slowly();
}

// Indirect branch tracking: an entry that the PLT reaches by an indirect
// jump begins with its marker.
#if defined(__CET__) && (__CET__ & 1)
#define INSREMQUE_ENDBR "endbr32\n"
#else
#define INSREMQUE_ENDBR ""
#endif

// counted_entry NAME, UNCOUNTED: the exported entry NAME, which counts and
// goes on to UNCOUNTED.
// (The GOT pointer in %ecx, from a thunk of its own: a call to the next
// instruction would unbalance the processor's return predictions.)
__asm__(".pushsection .text\n"
        ".p2align 4\n"
        ".type insremque_pc_to_ecx, @function\n"
        "insremque_pc_to_ecx:\n"
        ".cfi_startproc\n"
        "movl (%esp), %ecx\n"
        "ret\n"
        ".cfi_endproc\n"
        ".size insremque_pc_to_ecx, .-insremque_pc_to_ecx\n"
        ".macro insremque_counted_entry name, uncounted\n"
        ".p2align 4\n"
        ".globl \\name\n"
        ".type \\name, @function\n"
        "\\name:\n"
        ".cfi_startproc\n" INSREMQUE_ENDBR "call insremque_pc_to_ecx\n"
        "addl $_GLOBAL_OFFSET_TABLE_, %ecx\n"
        "movl insremque_this_threads_calls@gotntpoff(%ecx), %eax\n"
        "movl %gs:(%eax), %eax\n"
        "testl %eax, %eax\n"
        "je 1f\n"
        "addl $1, (%eax)\n"
        "jmp \\uncounted\n"
        // (The stack aligned for the call, and the arguments left where
        // they are.)
        "1:\n"
        "subl $12, %esp\n"
        ".cfi_adjust_cfa_offset 12\n"
        "call insremque_count_slowly\n"
        "addl $12, %esp\n"
        ".cfi_adjust_cfa_offset -12\n"
        "jmp \\uncounted\n"
        ".cfi_endproc\n"
        ".size \\name, .-\\name\n"
        ".endm\n"
        "insremque_counted_entry insque, insque_uncounted\n"
        "insremque_counted_entry remque, remque_uncounted\n"
        ".purgem insremque_counted_entry\n"
        ".popsection\n");

#endif

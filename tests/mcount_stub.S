/* SPDX-License-Identifier: MIT */
/* A stand-in for the profiler's mcount.  It hands the address that it was
 * called from to insremque_test_mcount_hook(), a C++ function of the test,
 * and returns with every register that the instrumented function may still
 * need (its arguments and the caller-saved scratch registers) intact. */
        .text
        .globl  mcount
        .type   mcount, @function
mcount:
#if defined(__x86_64__)
        pushq   %rbp
        movq    %rsp, %rbp
        pushq   %rax
        pushq   %rcx
        pushq   %rdx
        pushq   %rsi
        pushq   %rdi
        pushq   %r8
        pushq   %r9
        pushq   %r10
        pushq   %r11
        andq    $-16, %rsp              /* the ABI's alignment for the call */
        movq    8(%rbp), %rdi           /* return address into the caller */
        call    insremque_test_mcount_hook
        leaq    -72(%rbp), %rsp
        popq    %r11
        popq    %r10
        popq    %r9
        popq    %r8
        popq    %rdi
        popq    %rsi
        popq    %rdx
        popq    %rcx
        popq    %rax
        popq    %rbp
        ret
#elif defined(__i386__)
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %eax
        pushl   %ecx
        pushl   %edx
        andl    $-16, %esp
        subl    $12, %esp
        pushl   4(%ebp)                 /* return address into the caller */
        call    insremque_test_mcount_hook
        leal    -12(%ebp), %esp
        popl    %edx
        popl    %ecx
        popl    %eax
        popl    %ebp
        ret
#else
#error "mcount stand-in: unsupported architecture"
#endif
        .size   mcount, .-mcount
        .section .note.GNU-stack, "", @progbits

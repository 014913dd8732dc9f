/* SPDX-License-Identifier: MIT */
/* The hand-written floor of insque and remque (floor_pair.h): the same
 * loads, stores and checks as the archives, in the same order, with the
 * fewest instructions, and each function laid out so that a work queue's
 * calls (the head taken out, put back at the tail) run straight through,
 * while a ring's, whose neighbours are both there, take one jump.
 *
 * Refusal codes: the operation (0 insque, 1 remque) times 256 plus the
 * reason: 1 null element, 2 the predecessor itself, 3 already its
 * successor, 4 already its predecessor, 5 its successor does not link
 * back, 6 the element's successor does not link back, 7 its predecessor
 * does not link forward. */

/* The benchmark assembles copies moved by INSREMQUE_FLOOR_PAD bytes from
 * a 64-byte boundary, as it moves the archives' (placed_unit.cpp): each
 * pair's insque there, its remque after it, aligned to 8 bytes; their
 * names end in _at<PAD>. */
#ifdef INSREMQUE_FLOOR_PAD
#define PASTE2(a, b) a##b
#define PASTE(a, b) PASTE2(a, b)
#define NAME(name) PASTE(name, PASTE(_at, INSREMQUE_FLOOR_PAD))
#define ALIGN .p2align 3
#if INSREMQUE_FLOOR_PAD > 0
#define PLACE .p2align 6; .skip INSREMQUE_FLOOR_PAD, 0xcc
#else
#define PLACE .p2align 6
#endif
#else
#define NAME(name) name
#define ALIGN .p2align 4
#define PLACE
#endif

#define FUNCTION(name)                                                      \
    .globl NAME(name);                                                      \
    .type NAME(name), @function;                                            \
    ALIGN;                                                                  \
    NAME(name):
#define END(name) .size NAME(name), . - NAME(name)

#if defined(__x86_64__)

    .text

/* rdi element, rsi pred */
    PLACE
FUNCTION(insremque_floor_insque)
    test    %rsi, %rsi
    je      1f                      /* no predecessor: a lone element */
    mov     (%rsi), %rax            /* its successor */
    mov     %rdi, (%rsi)
    test    %rax, %rax
    jne     2f                      /* a successor: a ring, or inside */
    mov     %rax, (%rdi)            /* at the tail */
    mov     %rsi, 8(%rdi)
    ret
2:  mov     %rdi, 8(%rax)
    mov     %rax, (%rdi)
    mov     %rsi, 8(%rdi)
    ret
1:  pxor    %xmm0, %xmm0
    movups  %xmm0, (%rdi)
    ret
    END(insremque_floor_insque)

/* rdi element */
FUNCTION(insremque_floor_remque)
    mov     (%rdi), %rdx            /* successor */
    mov     8(%rdi), %rax           /* predecessor */
    test    %rdx, %rdx
    je      1f                      /* the tail */
    mov     %rax, 8(%rdx)
1:  test    %rax, %rax
    jne     2f                      /* a predecessor: a ring, or inside */
    ret                             /* the head */
2:  mov     %rdx, (%rax)
    ret
    END(insremque_floor_remque)

    PLACE
FUNCTION(insremque_floor_checked_insque)
    test    %rdi, %rdi
    je      .Li_null
    test    %rsi, %rsi
    je      .Li_lone
    cmp     %rsi, %rdi
    je      .Li_self
    mov     (%rsi), %rax            /* successor */
    cmp     %rax, %rdi
    je      .Li_successor
    cmp     8(%rsi), %rdi
    je      .Li_predecessor
    test    %rax, %rax
    jne     .Li_ring
    mov     %rdi, (%rsi)            /* at the tail */
    mov     %rax, (%rdi)
    mov     %rsi, 8(%rdi)
    ret
.Li_ring:
    cmp     8(%rax), %rsi
    jne     .Li_corrupt
    mov     %rdi, (%rsi)
    mov     %rdi, 8(%rax)
    mov     %rax, (%rdi)
    mov     %rsi, 8(%rdi)
    ret
.Li_lone:
    pxor    %xmm0, %xmm0
    movups  %xmm0, (%rdi)
    ret
.Li_null:        mov $0x001, %eax; jmp .Lrefuse
.Li_self:        mov $0x002, %eax; jmp .Lrefuse
.Li_successor:   mov $0x003, %eax; jmp .Lrefuse
.Li_predecessor: mov $0x004, %eax; jmp .Lrefuse
.Li_corrupt:     mov $0x005, %eax; jmp .Lrefuse
    END(insremque_floor_checked_insque)

FUNCTION(insremque_floor_checked_remque)
    test    %rdi, %rdi
    je      .Lr_null
    mov     (%rdi), %rdx            /* successor */
    test    %rdx, %rdx
    je      .Lr_tail
    cmp     8(%rdx), %rdi
    jne     .Lr_successor
    mov     8(%rdi), %rax           /* predecessor */
    test    %rax, %rax
    jne     .Lr_ring
    mov     %rax, 8(%rdx)           /* the head */
    ret
.Lr_ring:
    cmp     (%rax), %rdi
    jne     .Lr_predecessor
    mov     %rax, 8(%rdx)
    mov     %rdx, (%rax)
    ret
.Lr_tail:
    mov     8(%rdi), %rax
    test    %rax, %rax
    je      1f                      /* a lone element */
    cmp     (%rax), %rdi
    jne     .Lr_predecessor
    mov     %rdx, (%rax)
1:  ret
.Lr_null:        xor %esi, %esi; mov $0x101, %eax; jmp .Lrefuse
.Lr_successor:   xor %esi, %esi; mov $0x106, %eax; jmp .Lrefuse
.Lr_predecessor: xor %esi, %esi; mov $0x107, %eax; jmp .Lrefuse
    END(insremque_floor_checked_remque)

/* code in eax, element in rdi, pred in rsi: a tail call */
.Lrefuse:
    mov     %rsi, %rdx
    mov     %rdi, %rsi
    mov     %eax, %edi
    jmp     insremque_floor_refused@PLT

#elif defined(__i386__)

    .text

    PLACE
FUNCTION(insremque_floor_insque)
    mov     8(%esp), %ecx           /* pred */
    mov     4(%esp), %edx           /* element */
    test    %ecx, %ecx
    je      1f                      /* no predecessor: a lone element */
    mov     (%ecx), %eax            /* its successor */
    mov     %edx, (%ecx)
    test    %eax, %eax
    jne     2f                      /* a successor: a ring, or inside */
    mov     %eax, (%edx)            /* at the tail */
    mov     %ecx, 4(%edx)
    ret
2:  mov     %edx, 4(%eax)
    mov     %eax, (%edx)
    mov     %ecx, 4(%edx)
    ret
1:  movl    $0, (%edx)
    movl    $0, 4(%edx)
    ret
    END(insremque_floor_insque)

FUNCTION(insremque_floor_remque)
    mov     4(%esp), %eax
    mov     (%eax), %edx            /* successor */
    mov     4(%eax), %eax           /* predecessor */
    test    %edx, %edx
    je      1f                      /* the tail */
    mov     %eax, 4(%edx)
1:  test    %eax, %eax
    jne     2f                      /* a predecessor: a ring, or inside */
    ret                             /* the head */
2:  mov     %edx, (%eax)
    ret
    END(insremque_floor_remque)

    PLACE
FUNCTION(insremque_floor_checked_insque)
    mov     4(%esp), %edx           /* element */
    mov     8(%esp), %ecx           /* pred */
    test    %edx, %edx
    je      .Li_null
    test    %ecx, %ecx
    je      .Li_lone
    cmp     %ecx, %edx
    je      .Li_self
    mov     (%ecx), %eax            /* successor */
    cmp     %eax, %edx
    je      .Li_successor
    cmp     4(%ecx), %edx
    je      .Li_predecessor
    test    %eax, %eax
    jne     .Li_ring
    mov     %edx, (%ecx)            /* at the tail */
    mov     %eax, (%edx)
    mov     %ecx, 4(%edx)
    ret
.Li_ring:
    cmp     4(%eax), %ecx
    jne     .Li_corrupt
    mov     %edx, (%ecx)
    mov     %edx, 4(%eax)
    mov     %eax, (%edx)
    mov     %ecx, 4(%edx)
    ret
.Li_lone:
    movl    $0, (%edx)
    movl    $0, 4(%edx)
    ret
.Li_null:        mov $0x001, %eax; jmp .Lrefuse
.Li_self:        mov $0x002, %eax; jmp .Lrefuse
.Li_successor:   mov $0x003, %eax; jmp .Lrefuse
.Li_predecessor: mov $0x004, %eax; jmp .Lrefuse
.Li_corrupt:     mov $0x005, %eax; jmp .Lrefuse
    END(insremque_floor_checked_insque)

FUNCTION(insremque_floor_checked_remque)
    mov     4(%esp), %edx           /* element */
    test    %edx, %edx
    je      .Lr_null
    mov     (%edx), %ecx            /* successor */
    test    %ecx, %ecx
    je      .Lr_tail
    cmp     4(%ecx), %edx
    jne     .Lr_successor
    mov     4(%edx), %eax           /* predecessor */
    test    %eax, %eax
    jne     .Lr_ring
    mov     %eax, 4(%ecx)           /* the head */
    ret
.Lr_ring:
    cmp     (%eax), %edx
    jne     .Lr_predecessor
    mov     %eax, 4(%ecx)
    mov     %ecx, (%eax)
    ret
.Lr_tail:
    mov     4(%edx), %eax
    test    %eax, %eax
    je      1f                      /* a lone element */
    cmp     (%eax), %edx
    jne     .Lr_predecessor
    mov     %ecx, (%eax)
1:  ret
.Lr_null:        xor %ecx, %ecx; mov $0x101, %eax; jmp .Lrefuse
.Lr_successor:   xor %ecx, %ecx; mov $0x106, %eax; jmp .Lrefuse
.Lr_predecessor: xor %ecx, %ecx; mov $0x107, %eax; jmp .Lrefuse
    END(insremque_floor_checked_remque)

/* code in eax, element in edx, pred in ecx: called with them on the stack
 * (whose three words keep it 16-byte aligned at the call), then returns to
 * the refused call's caller */
.Lrefuse:
    push    %ecx
    push    %edx
    push    %eax
    call    insremque_floor_refused
    add     $12, %esp
    ret

#else
#error "the hand-written floor is written for x86_64 and 32-bit x86"
#endif

    .section .note.GNU-stack, "", @progbits

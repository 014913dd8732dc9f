// SPDX-License-Identifier: MIT
// The preloaded library's counting entry points (see insremque.cpp): each
// counts the call in this thread's slot (summary.hpp), then jumps to the
// entry that does not count, which finds the arguments and the return
// address as the caller left them: its refusals name the caller's site.
//
// In assembly: a compiler keeps the arguments and registers for the cold
// path (a thread's first count) on every path, and on 32-bit x86 sets up
// the GOT pointer in a register that it must save.  These use only the
// registers that a call may clobber, and the common path is a read of
// the thread's count's address, its test and an add.
#include "summary.hpp"

#if INSREMQUE_PRELOAD

namespace insremque::internal {

// The count of this thread's own slot; null until its first count, and
// for a thread that shares.  (Not internal: the compiler could drop
// stores to a variable that only the assembly reads.)
extern __thread unsigned long *this_threads_calls __asm__("insremque_this_threads_calls")
    __attribute__((tls_model("initial-exec"), visibility("hidden")));
__thread unsigned long *this_threads_calls;

// The slots that threads have taken, never more than there are.
namespace {
unsigned call_slots_taken;
} // namespace

} // namespace insremque::internal

// The entries' cold path: a thread's first count, every count of a
// thread that shares the last slot, and every call while calls are not
// counted (a thread takes no slot then), which the loader's choice of the
// entries that do not count leaves to programs bound before the options
// were read.
extern "C" __attribute__((visibility("hidden"), cold, used)) void
insremque_count_slowly() noexcept {
    using namespace insremque::internal;
    if (!__atomic_load_n(&count_calls, __ATOMIC_RELAXED)) return;
    // (Once every slot is taken, the loop ends at once.)
    unsigned taken = __atomic_load_n(&call_slots_taken, __ATOMIC_RELAXED);
    while (taken < call_slots &&
           !__atomic_compare_exchange_n(&call_slots_taken, &taken, taken + 1, true,
                                        __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {}
    if (taken < call_slots) {
        unsigned long &calls = checked_calls[taken].calls;
        this_threads_calls = &calls;
#if defined(__x86_64__)
        __asm__("addq $1, %0" : "+m"(calls));
#else
        __asm__("addl $1, %0" : "+m"(calls));
#endif
    } else {
        __atomic_fetch_add(&shared_calls.calls, 1UL, __ATOMIC_RELAXED);
    }
}

// Indirect branch tracking: an entry that the PLT reaches by an indirect
// jump begins with its marker.
#if defined(__CET__) && (__CET__ & 1) && defined(__x86_64__)
#define INSREMQUE_ENDBR "endbr64\n"
#elif defined(__CET__) && (__CET__ & 1)
#define INSREMQUE_ENDBR "endbr32\n"
#else
#define INSREMQUE_ENDBR ""
#endif

// counted_entry NAME, UNCOUNTED: the entry NAME, which counts and goes on
// to UNCOUNTED.
#if defined(__x86_64__)
__asm__(".pushsection .text\n"
        ".macro insremque_counted_entry name, uncounted\n"
        ".p2align 4\n"
        ".globl \\name\n"
        ".hidden \\name\n"
        ".type \\name, @function\n"
        "\\name:\n"
        ".cfi_startproc\n" INSREMQUE_ENDBR
        "movq insremque_this_threads_calls@gottpoff(%rip), %rax\n"
        "movq %fs:(%rax), %rax\n"
        "testq %rax, %rax\n"
        "je 1f\n"
        "addq $1, (%rax)\n"
        "jmp \\uncounted\n"
        // (The stack aligned for the call: the arguments' two registers
        // and 8 bytes.)
        "1:\n"
        "pushq %rdi\n"
        ".cfi_adjust_cfa_offset 8\n"
        "pushq %rsi\n"
        ".cfi_adjust_cfa_offset 8\n"
        "subq $8, %rsp\n"
        ".cfi_adjust_cfa_offset 8\n"
        "call insremque_count_slowly\n"
        "addq $8, %rsp\n"
        ".cfi_adjust_cfa_offset -8\n"
        "popq %rsi\n"
        ".cfi_adjust_cfa_offset -8\n"
        "popq %rdi\n"
        ".cfi_adjust_cfa_offset -8\n"
        "jmp \\uncounted\n"
        ".cfi_endproc\n"
        ".size \\name, .-\\name\n"
        ".endm\n"
        "insremque_counted_entry insque_counted, insque_uncounted\n"
        "insremque_counted_entry remque_counted, remque_uncounted\n"
        ".purgem insremque_counted_entry\n"
        ".popsection\n");
#elif defined(__i386__)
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
        ".hidden \\name\n"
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
        "insremque_counted_entry insque_counted, insque_uncounted\n"
        "insremque_counted_entry remque_counted, remque_uncounted\n"
        ".purgem insremque_counted_entry\n"
        ".popsection\n");
#else
#error "the counting entry points are written for x86_64 and 32-bit x86"
#endif

#endif

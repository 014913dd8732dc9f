// SPDX-License-Identifier: MIT
// The system calls of the refusal path, made directly.
//
// A refused call may come from a signal handler on a small alternate stack,
// from a thread with a cancellation pending, or from a program that binds
// lazily: through the C library, write(2) would act on the cancellation,
// and the first call of each function would enter the loader's lazy
// binding, which takes a lock and a few kilobytes of stack.  So the path
// calls the kernel itself: no cancellation point, no binding, no errno.
// Each call returns its result, or -errno.
#ifndef INSREMQUE_SRC_CHECKED_SYSTEM_HPP
#define INSREMQUE_SRC_CHECKED_SYSTEM_HPP

#include <cstddef>

#include <sys/stat.h>
#include <sys/syscall.h>

// Hidden in declarations too, so that 32-bit x86 position-independent code
// calls and reaches them directly, with no GOT or PLT in between.
#pragma GCC visibility push(hidden)
namespace insremque::internal::sys {

// Up to four arguments, which 32-bit x86 takes in registers that leave
// the compiler %ebp and the GOT pointer's register to spare.
__attribute__((always_inline)) inline long call(long number, long a = 0, long b = 0, long c = 0,
                                                long d = 0) noexcept {
    long result = number;
#if defined(__x86_64__)
    register long r10 __asm__("r10") = d;
    __asm__ volatile("syscall"
                     : "+a"(result)
                     : "D"(a), "S"(b), "d"(c), "r"(r10)
                     : "rcx", "r11", "memory");
#elif defined(__i386__)
    // (int $0x80, not the vDSO's entry, whose address the C library keeps.)
    __asm__ volatile("int $0x80" : "+a"(result) : "b"(a), "c"(b), "d"(c), "S"(d) : "memory");
#else
#error the refusal path makes its system calls for x86_64 and 32-bit x86 alone
#endif
    return result;
}
inline long arg(const void *p) noexcept { return reinterpret_cast<long>(p); }
// (A buffer that the kernel fills: not read before the call.)
inline long arg(void *p) noexcept { return reinterpret_cast<long>(p); }
inline long arg(std::size_t n) noexcept { return static_cast<long>(n); }

inline long getpid() noexcept { return call(SYS_getpid); }
inline long gettid() noexcept { return call(SYS_gettid); }

// (The path holds the program's signals back while it writes and reads:
// no call is interrupted.)
inline long write(int fd, const void *data, std::size_t size) noexcept {
    return call(SYS_write, fd, arg(data), arg(size));
}
// All of it in one write, waiting, as a blocking write would, where the
// descriptor is non-blocking and full (a pipe that its reader drains late).
inline bool write_whole(int fd, const void *data, std::size_t size) noexcept {
    long n;
    while ((n = write(fd, data, size)) == -11 /* EAGAIN */) {
        struct {
            int fd;
            short events, revents;
        } writable = {fd, 4 /* POLLOUT */, 0};
        call(SYS_ppoll, arg(&writable), 1, 0, 0);
    }
    return n == static_cast<long>(size);
}
inline long read(int fd, void *data, std::size_t size) noexcept {
    return call(SYS_read, fd, arg(data), arg(size));
}
inline long open(const char *path, int flags) noexcept {
    return call(SYS_openat, -100 /* AT_FDCWD */, arg(path), flags);
}
inline long close(int fd) noexcept { return call(SYS_close, fd); }

// The device and inode of an open file, as fstat(2) gives them.
struct file_id {
    unsigned long long dev, ino;
};
inline bool identify(int fd, file_id &id) noexcept {
#if defined(__x86_64__)
    struct stat st;
    const long r = call(SYS_fstat, fd, arg(&st));
#else
    struct stat64 st;
    const long r = call(SYS_fstat64, fd, arg(&st));
#endif
    if (r != 0) return false;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    return true;
}

// The name of an error that the path may meet, for "(no callers: ...)"
// (strerror is not async-signal-safe); null for any other.  In place, so
// that the table needs no relocation.
inline const char *error_name(long negative) noexcept {
    struct known {
        int number;
        char name[13];
    };
    static constexpr known errors[] = {
        {1, "EPERM"},   {2, "ENOENT"},   {7, "E2BIG"},         {8, "ENOEXEC"}, {11, "EAGAIN"},
        {12, "ENOMEM"}, {13, "EACCES"},  {20, "ENOTDIR"},      {22, "EINVAL"}, {23, "ENFILE"},
        {24, "EMFILE"}, {26, "ETXTBSY"}, {36, "ENAMETOOLONG"}, {38, "ENOSYS"}, {40, "ELOOP"},
    };
    for (const known &k : errors) // GCOVR_EXCL_BR_LINE: each error that a test can make is here
        if (k.number == -negative) return k.name;
    return nullptr;
}

// Five arguments (execveat's, pread64's on 32-bit x86).  32-bit x86 takes
// them from a block of memory here, in the registers that the asm saves
// itself, so that the compiler needs no more of them than call() does.
inline long call5(long number, long a, long b, long c, long d, long e) noexcept {
    long result = number;
#if defined(__x86_64__)
    register long r10 __asm__("r10") = d;
    register long r8 __asm__("r8") = e;
    __asm__ volatile("syscall"
                     : "+a"(result)
                     : "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8)
                     : "rcx", "r11", "memory");
#else
    const long block[5] = {a, b, c, d, e};
    const long *from = block;
    __asm__ volatile("push %%ebx\n\t"
                     "push %%esi\n\t"
                     "push %%edi\n\t"
                     "mov 0(%%ecx), %%ebx\n\t"
                     "mov 8(%%ecx), %%edx\n\t"
                     "mov 12(%%ecx), %%esi\n\t"
                     "mov 16(%%ecx), %%edi\n\t"
                     "mov 4(%%ecx), %%ecx\n\t"
                     "int $0x80\n\t"
                     "pop %%edi\n\t"
                     "pop %%esi\n\t"
                     "pop %%ebx"
                     : "+a"(result), "+c"(from)
                     :
                     : "edx", "memory");
#endif
    return result;
}

// `size` bytes of private anonymous memory, or -errno.  (x86_64 takes
// mmap's six arguments in registers, 32-bit x86's old call in a block of
// memory.)
inline long map_anonymous(long size) noexcept {
    constexpr long prot = 3 /* read, write */, flags = 0x22 /* private, anonymous */;
#if defined(__x86_64__)
    long result = SYS_mmap;
    register long r10 __asm__("r10") = flags;
    register long r8 __asm__("r8") = -1;
    register long r9 __asm__("r9") = 0;
    __asm__ volatile("syscall"
                     : "+a"(result)
                     : "D"(0L), "S"(size), "d"(prot), "r"(r10), "r"(r8), "r"(r9)
                     : "rcx", "r11", "memory");
#else
    const long block[6] = {0, size, prot, flags, -1, 0};
    const long result = call(SYS_mmap, arg(block));
#endif
    return result;
}
// A private anonymous page, or -errno.
inline long anonymous_page() noexcept { return map_anonymous(4096); }
// The same as memory, or null; and given back.
inline void *map(std::size_t size) noexcept {
    const long result = map_anonymous(arg(size));
    return result < 0 && result > -4096 ? nullptr : reinterpret_cast<void *>(result);
}
inline void unmap(void *p, std::size_t size) noexcept { call(SYS_munmap, arg(p), arg(size)); }

} // namespace insremque::internal::sys
#pragma GCC visibility pop

#endif

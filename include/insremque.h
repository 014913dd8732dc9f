/* SPDX-License-Identifier: MIT */
/*
 * insremque: the XSI queue operations insque() and remque().
 *
 * A queue is a chain of caller-owned records.  Each record begins with two
 * links, a forward link then a backward link, laid out as struct
 * queue_element; whatever follows them is never read or written.  A queue
 * may be linear (null links at both ends) or a ring; both operations handle
 * either shape without being told which.
 *
 * Valid C89 and C++.  Do not include <search.h> for these names: this header
 * declares them, compatibly with the platform's own declarations.
 */
#ifndef INSREMQUE_H
#define INSREMQUE_H

/* The library's version, the one source of it: the build, the CMake package
 * and pkg-config read it from here.  INSREMQUE_VERSION is
 * major * 10000 + minor * 100 + patch, for comparisons in #if. */
#define INSREMQUE_VERSION_MAJOR 1
#define INSREMQUE_VERSION_MINOR 2
#define INSREMQUE_VERSION_PATCH 0
#define INSREMQUE_VERSION                                                                          \
    (INSREMQUE_VERSION_MAJOR * 10000 + INSREMQUE_VERSION_MINOR * 100 + INSREMQUE_VERSION_PATCH)

/* The layout every element record must begin with.  Callers normally define
 * their own record type with two leading pointers in this order; the
 * operations take untyped pointers and touch only these two words. */
struct queue_element {
    struct queue_element *forward;  /* next element, or null at the tail */
    struct queue_element *backward; /* previous element, or null at the head */
};

#if defined(__cplusplus) && __cplusplus >= 201103L
#define INSREMQUE_NOTHROW noexcept
#elif defined(__cplusplus)
#define INSREMQUE_NOTHROW throw()
#else
#define INSREMQUE_NOTHROW
#endif

/* Define INSREMQUE_STATIC when the program links one of the static archives
 * (the static CMake targets and the variants' pkg-config files define it;
 * with the plain library's file, which may find the shared library, define
 * it yourself when you link libinsremque.a): the
 * operations are then declared hidden, so that the compiler calls them
 * directly, not through the PLT (which costs a 32-bit x86 position-
 * independent caller its %ebx and reloads around each call), and a shared
 * library of yours that links the archive does not export them.  Defined
 * for a program that links the shared library instead, the link fails
 * ("hidden symbol `insque' isn't defined"): it never binds to another
 * library's insque silently. */
#if defined(__GNUC__) && !defined(INSREMQUE_NO_VISIBILITY)
#if defined(INSREMQUE_STATIC)
#define INSREMQUE_API __attribute__((__visibility__("hidden")))
#else
#define INSREMQUE_API __attribute__((__visibility__("default")))
#endif
#else
#define INSREMQUE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* insque(element, pred): links `element` into the queue directly after
 * `pred`.
 * Requires: `element` points to a record that begins with two links laid
 *   out as struct queue_element, and is in no queue; `pred` is null, or an
 *   element of a well-formed queue, or a lone element (both links null, or
 *   both links to itself for a ring).
 * Effects: with a null `pred`, both of `element`'s links become null, a
 *   lone element of a new linear queue, and nothing else is touched.
 *   Otherwise, in this order: pred's forward link becomes `element`; its
 *   old successor's backward link, if that successor is not null, becomes
 *   `element`; `element`'s links become the old successor and `pred`.
 *   `element`'s old links are never read.  To start a ring, point both of
 *   the first element's links at itself before inserting after it.
 * Complexity: constant; at most four link writes.
 * Throws: nothing.  The checked builds refuse a call that breaks the
 *   requirements in a way their rules catch (insque(3insremque)). */
INSREMQUE_API void insque(void *element, void *pred) INSREMQUE_NOTHROW;

/* remque(element): unlinks `element` from its queue, joining its
 * neighbours.
 * Requires: `element` is not null and is in a well-formed queue, or is a
 *   lone element.
 * Effects: its successor's backward link, if the successor is not null,
 *   becomes its predecessor; its predecessor's forward link, if not null,
 *   becomes its successor.  Its own links are left as they were: they still
 *   name its former neighbours.  A caller's pointer to the start of the
 *   queue is not moved: when removing the first element, the caller
 *   updates it to the old successor itself.
 * Complexity: constant; at most two link writes.
 * Throws: nothing.  The checked builds refuse a call whose neighbours do not
 *   link back to the element (a second remque of it, say). */
INSREMQUE_API void remque(void *element) INSREMQUE_NOTHROW;

/* The checked builds (libinsremque_checked.a, and libinsremque_checked.so,
 * which insremque-check preloads) test, in constant time and before writing
 * anything, the links next to the call, and refuse a call that would
 * corrupt a queue: it writes nothing and calls insremque_refused() with a
 * description.  insque(3insremque) gives the rules, what they miss, the
 * messages, and the options that the library's own report reads when it is
 * loaded (INSREMQUE_CHECK_KEEP_GOING, INSREMQUE_CHECK_LOG).  The plain and
 * profiled archives check nothing.
 *
 * The values of these two enumerations are part of the ABI: a later
 * version may add values, never renumber or reuse one. */
enum insremque_operation { INSREMQUE_INSQUE = 0, INSREMQUE_REMQUE = 1 };
enum insremque_reason {
    INSREMQUE_NULL_ELEMENT = 1,       /* the element is null */
    INSREMQUE_INSERT_SELF = 2,        /* insque: the element is pred itself */
    INSREMQUE_INSERT_SUCCESSOR = 3,   /* insque: it already follows pred */
    INSREMQUE_INSERT_PREDECESSOR = 4, /* insque: it already precedes pred */
    INSREMQUE_INSERT_CORRUPT = 5,     /* insque: pred's successor does not link back */
    INSREMQUE_UNLINK_SUCCESSOR = 6,   /* remque: its successor does not link back */
    INSREMQUE_UNLINK_PREDECESSOR = 7  /* remque: its predecessor does not link forward */
};

/* A refused call, as insremque_refused() is given it.  Members may be
 * added at the end; the library fills in the structure, so a hook built
 * against an older header reads what it knows of. */
struct insremque_refusal {
    const char *operation;                 /* "insque" or "remque" */
    const char *message;                   /* one line, without a newline */
    void *element;                         /* the element passed */
    void *pred;                            /* insque's predecessor; null for remque */
    void *caller;                          /* the refused call's return address */
    enum insremque_operation operation_id; /* the operation, as a value */
    enum insremque_reason reason;          /* why the call was refused */
};

/* The report of a refused call.
 * Requires: `refusal` and the strings it points to are valid only during
 *   the call; the hook must not throw (it is called from noexcept C++ and
 *   from C), and should be async-signal-safe, since a refused call may be
 *   made in a signal handler.
 * Effects (the library's own definition): writes one line that names the
 *   call site, then aborts, unless INSREMQUE_CHECK_KEEP_GOING asks it to
 *   return.  When the hook returns, the refused call returns with nothing
 *   written.
 * A program replaces the static archive's definition by defining this
 *   function in one of its own object files (not in a library that it
 *   links: the archive's default already satisfies the reference); in C++
 *   the definition is noexcept, as this declaration is.  The preloaded
 *   library's definition cannot be replaced. */
INSREMQUE_API void insremque_refused(const struct insremque_refusal *refusal) INSREMQUE_NOTHROW;

/* The checked archive's report for checks made inline, by the typed C++
 * interface's insremque::checked operations.
 * Requires: `reason` is one of enum insremque_reason, found by the checks
 *   for `operation` on these arguments.
 * Effects: describes the call and hands it to insremque_refused(), as the
 *   archive's own insque and remque do, naming this function's caller as
 *   the call site. */
INSREMQUE_API void insremque_report_refusal(enum insremque_operation operation,
                                            enum insremque_reason reason, void *element,
                                            void *pred) INSREMQUE_NOTHROW;

#ifdef __cplusplus
}
#endif

#endif /* INSREMQUE_H */

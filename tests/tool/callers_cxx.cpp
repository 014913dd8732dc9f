// SPDX-License-Identifier: MIT
// A C++ program whose refused call stands in an inline function, inlined
// into a block of a function of a namespace, which a member function of a
// class calls: each frame is named as in the source, the member function
// by its demangled name.  Each call stands on a line of its own, marked
// "call:", as in callers.c.  Compiled twice, with CALLERS_MAIN for main
// alone and without for the rest, so that the call site lies in a unit
// other than the first.
extern "C" void insque(void *element, void *pred);

namespace jobs {

struct job {
    job *next;
    job *prev;
};

extern volatile int calls; // written after each call, so that none is a tail call

class queue {
public:
    void push(job *e, job *after);
};

} // namespace jobs

#ifdef CALLERS_MAIN
int main() {
    static jobs::job a, b;
    jobs::queue q;
    q.push(&b, &a);
    q.push(&b, &a); /* call: main */
    return jobs::calls == 0;
}
#else
namespace jobs {

volatile int calls;

inline void link(job *e, job *after) {
    insque(e, after); /* call: link */
    calls = calls + 1;
}

__attribute__((noinline)) void run(job *e, job *after) {
    // A variable of the loop's own makes its body a block.
    for (volatile int n = 0; n < 1; n = n + 1) {
        link(e, after); /* call: run */
    }
    calls = calls + 1;
}

__attribute__((noinline)) void queue::push(job *e, job *after) {
    run(e, after); /* call: push */
    calls = calls + 1;
}

} // namespace jobs
#endif

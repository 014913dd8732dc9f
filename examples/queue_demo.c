/* SPDX-License-Identifier: MIT */
/* queue_demo: two everyday uses of insque and remque.
 *
 *  1. A page cache with least-recently-used eviction, kept on a ring with a
 *     fixed head: head.next is the most recently used page, head.prev the
 *     least recently used one.  A hit moves the page to the front; a miss
 *     when full evicts from the back.
 *  2. A round-robin run queue, a linear queue with null ends: tasks are
 *     taken from the head, run for one time slice, and put back at the tail
 *     until their work is done.
 */
#include <insremque.h>

#include <stdio.h>

/* ---- 1. LRU page cache ---------------------------------------------- */

struct page {
    struct page *next; /* the two links come first, as insque requires */
    struct page *prev;
    int number;
};

#define CACHE_SLOTS 4

static long calls_insque, calls_remque;

static void link_after(void *element, void *pred) {
    insque(element, pred);
    ++calls_insque;
}

static void unlink_element(void *element) {
    remque(element);
    ++calls_remque;
}

static void lru_demo(void) {
    static const int accesses[] = {1, 2, 3, 1, 4, 5, 2, 1, 6, 1, 3, 4};
    struct page head; /* fixed head: never a cached page */
    struct page slots[CACHE_SLOTS];
    int used = 0, hits = 0;
    size_t i;
    struct page *p;

    head.next = head.prev = &head; /* an empty ring: the head alone */
    head.number = -1;

    printf("LRU cache, %d slots, on a ring with a fixed head\n", CACHE_SLOTS);
    for (i = 0; i < sizeof accesses / sizeof accesses[0]; ++i) {
        const int n = accesses[i];
        for (p = head.next; p != &head && p->number != n; p = p->next) {}
        if (p != &head) {
            ++hits;
            printf("  page %d: hit", n);
            unlink_element(p); /* move to the front */
        } else if (used < CACHE_SLOTS) {
            p = &slots[used++];
            p->number = n;
            printf("  page %d: miss, loaded", n);
        } else {
            p = head.prev; /* least recently used */
            printf("  page %d: miss, evicted page %d", n, p->number);
            unlink_element(p);
            p->number = n;
        }
        link_after(p, &head);
        printf("   [");
        for (p = head.next; p != &head; p = p->next) {
            printf(p->next == &head ? "%d" : "%d ", p->number);
        }
        printf("]\n");
    }
    printf("  %d hits, %d misses\n\n", hits, (int)(sizeof accesses / sizeof accesses[0]) - hits);
}

/* ---- 2. Round-robin run queue --------------------------------------- */

struct task {
    struct task *next;
    struct task *prev;
    const char *name;
    int work; /* time slices still needed */
};

struct run_queue {
    struct task *head; /* the caller keeps both ends: insque never moves them */
    struct task *tail;
};

static void enqueue(struct run_queue *q, struct task *t) {
    if (q->tail == NULL) {
        link_after(t, NULL); /* starts a linear queue: both links null */
        q->head = t;
    } else {
        link_after(t, q->tail);
    }
    q->tail = t;
}

static struct task *dequeue(struct run_queue *q) {
    struct task *t = q->head;
    if (t != NULL) {
        q->head = t->next; /* remque leaves this to the caller */
        if (q->head == NULL) {
            q->tail = NULL;
        }
        unlink_element(t);
    }
    return t;
}

static void scheduler_demo(void) {
    struct task tasks[] = {{0, 0, "editor", 2}, {0, 0, "compiler", 4}, {0, 0, "backup", 1}};
    struct run_queue q = {NULL, NULL};
    struct task *t;
    size_t i;
    int slice = 0;

    printf("Round-robin run queue, a linear queue with null ends\n");
    for (i = 0; i < sizeof tasks / sizeof tasks[0]; ++i) {
        enqueue(&q, &tasks[i]);
    }
    while ((t = dequeue(&q)) != NULL) {
        --t->work;
        printf("  slice %d: %-8s %s\n", ++slice, t->name,
               t->work > 0 ? "runs, back to the tail" : "runs, done");
        if (t->work > 0) {
            enqueue(&q, t);
        }
    }
    printf("  all tasks finished after %d slices\n\n", slice);
}

int main(void) {
    lru_demo();
    scheduler_demo();
    printf("made %ld insque and %ld remque calls\n", calls_insque, calls_remque);
    return 0;
}

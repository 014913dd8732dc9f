/* SPDX-License-Identifier: MIT */
/* A C89 program that replaces the checked archive's report with a hook of
 * its own, written against the C header alone: each refused call reaches
 * the hook with its operation and reason as the header's enumerations. */
#include <insremque.h>

#include "../own_symbols.h"

#include <stdio.h>
#include <string.h>

struct rec {
    struct rec *next;
    struct rec *prev;
};

static int calls;
static struct insremque_refusal last;
static char message[400]; /* the message lives only during the call */

void insremque_refused(const struct insremque_refusal *refusal) {
    ++calls;
    last = *refusal;
    strncpy(message, refusal->message, sizeof message - 1);
    last.message = message;
}

static struct rec a, b, c, x;

static void set(struct rec *r, struct rec *next, struct rec *prev) {
    r->next = next;
    r->prev = prev;
}

/* A, B linear; C alone. */
static void lay_out(void) {
    set(&a, &b, NULL);
    set(&b, NULL, &a);
    set(&c, NULL, NULL);
    set(&x, NULL, NULL);
}

int main(void) {
    /* Each reason, from a queue state that gives it and no other. */
    struct {
        enum insremque_operation operation;
        enum insremque_reason reason;
        const char *message;
    } expected[7];
    int i, failed = 0;

    if (!insremque_test_own_symbols(insque, remque)) {
        puts("c_hook: calls another insque/remque");
        return 1;
    }
    expected[0].operation = INSREMQUE_INSQUE, expected[0].reason = INSREMQUE_NULL_ELEMENT;
    expected[1].operation = INSREMQUE_INSQUE, expected[1].reason = INSREMQUE_INSERT_SELF;
    expected[2].operation = INSREMQUE_INSQUE, expected[2].reason = INSREMQUE_INSERT_SUCCESSOR;
    expected[3].operation = INSREMQUE_INSQUE, expected[3].reason = INSREMQUE_INSERT_PREDECESSOR;
    expected[4].operation = INSREMQUE_INSQUE, expected[4].reason = INSREMQUE_INSERT_CORRUPT;
    expected[5].operation = INSREMQUE_REMQUE, expected[5].reason = INSREMQUE_UNLINK_SUCCESSOR;
    expected[6].operation = INSREMQUE_REMQUE, expected[6].reason = INSREMQUE_UNLINK_PREDECESSOR;
    expected[0].message = "insque: null element";
    expected[1].message = "insque: double insert";
    expected[2].message = "insque: double insert";
    expected[3].message = "insque: double insert";
    expected[4].message = "insque: corrupted queue";
    expected[5].message = "remque: corrupted queue";
    expected[6].message = "remque: corrupted queue";

    for (i = 0; i < 7; ++i) {
        lay_out();
        calls = 0;
        memset(&last, 0, sizeof last);
        switch (i) {
        case 0:
            insque(NULL, &a);
            break;
        case 1:
            insque(&a, &a);
            break;
        case 2:
            insque(&b, &a);
            break;
        case 3:
            insque(&a, &b);
            break;
        case 4:
            b.prev = &c, insque(&x, &a);
            break; /* B links back to C */
        case 5:
            b.prev = &c, remque(&a);
            break; /* A's successor B links back to C */
        default:
            a.next = &c, remque(&b);
            break; /* B's predecessor A links to C */
        }
        if (calls != 1 || last.operation_id != expected[i].operation ||
            last.reason != expected[i].reason ||
            strncmp(last.message, expected[i].message, strlen(expected[i].message)) != 0 ||
            strcmp(last.operation,
                   expected[i].operation == INSREMQUE_INSQUE ? "insque" : "remque") != 0) {
            printf("c_hook: case %d: %d calls, operation %d, reason %d (%s)\n", i, calls,
                   (int)last.operation_id, (int)last.reason, calls ? last.message : "");
            failed = 1;
        }
    }
    /* The values are the ABI: fixed once and for all. */
    if (INSREMQUE_INSQUE != 0 || INSREMQUE_REMQUE != 1 || INSREMQUE_NULL_ELEMENT != 1 ||
        INSREMQUE_INSERT_SELF != 2 || INSREMQUE_INSERT_SUCCESSOR != 3 ||
        INSREMQUE_INSERT_PREDECESSOR != 4 || INSREMQUE_INSERT_CORRUPT != 5 ||
        INSREMQUE_UNLINK_SUCCESSOR != 6 || INSREMQUE_UNLINK_PREDECESSOR != 7) {
        puts("c_hook: an enumeration's value moved");
        failed = 1;
    }
    puts(failed ? "c_hook: FAILED" : "c_hook: ok");
    return failed;
}

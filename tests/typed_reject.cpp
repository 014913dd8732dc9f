// SPDX-License-Identifier: MIT
// Records that cannot be queue elements; each REJECT value must fail to
// compile with the interface's own message.  REJECT=0 is a valid record, so
// that the check itself is known to compile.
#include <insremque.hpp>

#if REJECT == 0
struct Record {
    Record *next;
    Record *prev;
    int id;
};
#elif REJECT == 1 // not standard-layout: a virtual function
struct Record {
    Record *next;
    Record *prev;
    virtual ~Record();
};
#elif REJECT == 2 // the links are not at the start
struct Record {
    int id;
    Record *next;
    Record *prev;
};
#elif REJECT == 3 // no links at all
struct Record {
    int id;
};
#elif REJECT == 4 // links in the wrong order
struct Record {
    Record *prev;
    Record *next;
};
#endif

void use(Record *a, Record *b) {
    insremque::insert_after(a, b);
    insremque::unlink(a);
}

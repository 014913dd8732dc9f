// SPDX-License-Identifier: MIT
// libFuzzer harness: the input is a sequence of operations on linear queues
// and rings, checked against a model after every step.  Built against the
// checked archive (INSREMQUE_FUZZ_CHECKED=1), it also makes calls that must
// be refused, through a report step that records instead of aborting, and
// checks that a refused call wrote nothing.
#include <insremque.h>

#include "../queue_model.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef INSREMQUE_FUZZ_CHECKED
#define INSREMQUE_FUZZ_CHECKED 0
#endif

namespace {

int refusals; // reports since the start of the current input

[[noreturn]] void fail(const char *what, const std::string &detail = {}) {
    std::fprintf(stderr, "queue_fuzzer: %s%s%s\n", what, detail.empty() ? "" : ": ",
                 detail.c_str());
    std::abort();
}

#if INSREMQUE_FUZZ_CHECKED
// Runs a call that the checked archive must refuse, and checks that it was
// reported once and that no byte of any item changed.
template <class Call>
void expect_refused(model::Queues &m, const char *what, Call call) {
    model::Item before[model::Queues::kItems];
    std::memcpy(before, m.items, sizeof before);
    const int reported = refusals;
    call();
    if (refusals != reported + 1) fail("not refused", what);
    if (std::memcmp(before, m.items, sizeof before) != 0) fail("a refused call wrote", what);
}
#endif

} // namespace

#if INSREMQUE_FUZZ_CHECKED
extern "C" void insremque_refused(const insremque_refusal *) noexcept { ++refusals; }
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    model::Queues m;
    refusals = 0;
    for (std::size_t i = 0; i + 3 <= size; i += 3) {
        const unsigned op = data[i] % 4, a = data[i + 1], b = data[i + 2];
        const int e = static_cast<int>(a % model::Queues::kItems);
        model::Item &it = m.items[e];
        const int reported = refusals;

        if (op == 0 || (op == 2 && m.free(e)) || !INSREMQUE_FUZZ_CHECKED) {
            // A valid step: insert a free item, or remove one in a queue.
            if (m.free(e)) {
                if (a & 0x80) it.next = &m.items[b % model::Queues::kItems]; // stale
                m.insert(e, static_cast<int>(b % model::Queues::kQueues), b / 8u);
            } else if (!m.remove(e)) {
                fail("remque changed the removed item's links");
            }
        }
#if INSREMQUE_FUZZ_CHECKED
        else if (op == 1) {
            // Removing an item that is not in a queue: refused when its links
            // still name neighbours that no longer link back to it.
            if (m.free(e)) {
                const bool dangling = (it.next != nullptr && it.next != &it) ||
                                      (it.prev != nullptr && it.prev != &it);
                if (dangling) {
                    expect_refused(m, "second remque", [&] { remque(&it); });
                } else {
                    remque(&it); // a lone element: accepted, nothing changes
                }
            } else if (!m.remove(e)) {
                fail("remque changed the removed item's links");
            }
        } else if (op == 2) {
            // A double insert of an item already in a queue.
            switch (b % 4) {
            case 0:
                expect_refused(m, "insert after itself", [&] { insque(&it, &it); });
                break;
            case 1:
                if (it.prev != nullptr && it.prev != &it)
                    expect_refused(m, "insert after its predecessor",
                                   [&] { insque(&it, it.prev); });
                break;
            case 2:
                if (it.next != nullptr && it.next != &it)
                    expect_refused(m, "insert after its successor", [&] { insque(&it, it.next); });
                break;
            default:
                expect_refused(m, "insert null", [&] { insque(nullptr, &it); });
                break;
            }
        } else if (!m.free(e)) {
            // A forged link next to an item in a queue: the item's neighbour
            // names another item.  Unlinking, or inserting after the
            // neighbour's predecessor, must be refused.  The link is restored.
            model::Item &other = m.items[b % model::Queues::kItems];
            model::Item *const succ = it.next, *const pred = it.prev;
            if (&other == &it) {
                // nothing to forge with
            } else if (succ != nullptr) {
                succ->prev = &other;
                expect_refused(m, "remque past a forged successor", [&] { remque(&it); });
                model::Item &x = m.items[(e + 1) % model::Queues::kItems];
                if (m.free(static_cast<int>(&x - m.items)) && &x != &other)
                    expect_refused(m, "insque before a forged successor", [&] { insque(&x, &it); });
                succ->prev = &it;
            } else if (pred != nullptr) {
                pred->next = &other;
                expect_refused(m, "remque past a forged predecessor", [&] { remque(&it); });
                pred->next = &it;
            }
            if (b & 1) expect_refused(m, "remque null", [] { remque(nullptr); });
        }
#endif
        if (INSREMQUE_FUZZ_CHECKED && op == 0 && refusals != reported)
            fail("a valid call was refused");
        const std::string wrong = m.check();
        if (!wrong.empty()) fail("queues differ from the model", wrong);
    }
    return 0;
}

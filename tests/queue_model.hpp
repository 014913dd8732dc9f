// SPDX-License-Identifier: MIT
// A model of several queues, linear ones and rings, driven through insque
// and remque and compared with the real links after every step.  Shared by
// the randomised test and the fuzzer.
#ifndef INSREMQUE_TEST_QUEUE_MODEL_HPP
#define INSREMQUE_TEST_QUEUE_MODEL_HPP

#include <insremque.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace model {

struct Item {
    Item *next;
    Item *prev;
    std::uint64_t guard; // after the links: must never change
    int id;
};

constexpr std::uint64_t guard_of(int id) {
    return std::uint64_t{0x9e3779b97f4a7c15} ^ static_cast<unsigned>(id);
}

class Queues {
public:
    static constexpr int kQueues = 6; // even: linear, odd: ring
    static constexpr int kItems = 32;

    Item items[kItems];
    std::vector<int> order[kQueues];
    int queue_of[kItems];

    static bool ring(int q) { return q % 2 == 1; }

    Queues() {
        for (int i = 0; i < kItems; ++i) {
            items[i] = Item{nullptr, nullptr, guard_of(i), i};
            queue_of[i] = -1;
        }
    }

    bool free(int e) const { return queue_of[e] < 0; }

    // Links the free item e into queue q after the element at position pos
    // (modulo the length).  An empty queue is started as a caller would: a
    // linear one with insque(e, NULL), a ring by linking e to itself.
    void insert(int e, int q, std::size_t pos) {
        Item &it = items[e];
        std::vector<int> &o = order[q];
        if (o.empty()) {
            if (ring(q)) {
                it.next = it.prev = &it;
            } else {
                insque(&it, nullptr);
            }
            o.push_back(e);
        } else {
            pos %= o.size();
            insque(&it, &items[o[pos]]);
            o.insert(o.begin() + static_cast<std::ptrdiff_t>(pos + 1), e);
        }
        queue_of[e] = q;
    }

    // Unlinks item e, which is in a queue.  Returns whether the item's own
    // links were left as they were, as remque promises.
    bool remove(int e) {
        Item &it = items[e];
        Item *const next = it.next, *const prev = it.prev;
        remque(&it);
        std::vector<int> &from = order[queue_of[e]];
        for (std::size_t k = 0; k < from.size(); ++k) {
            if (from[k] == e) {
                from.erase(from.begin() + static_cast<std::ptrdiff_t>(k));
                break;
            }
        }
        queue_of[e] = -1;
        return it.next == next && it.prev == prev;
    }

    // Empty when every queue's links match its order and no guard changed;
    // otherwise what is wrong.
    std::string check() const {
        for (int i = 0; i < kItems; ++i)
            if (items[i].guard != guard_of(i) || items[i].id != i)
                return "item " + std::to_string(i) + " changed beyond its links";
        for (int q = 0; q < kQueues; ++q) {
            const std::vector<int> &o = order[q];
            const std::size_t n = o.size();
            for (std::size_t k = 0; k < n; ++k) {
                const Item &e = items[o[k]];
                const Item *want_next =
                    k + 1 < n ? &items[o[k + 1]] : (ring(q) ? &items[o[0]] : nullptr);
                const Item *want_prev =
                    k > 0 ? &items[o[k - 1]] : (ring(q) ? &items[o[n - 1]] : nullptr);
                if (e.next != want_next || e.prev != want_prev)
                    return "queue " + std::to_string(q) + " position " + std::to_string(k) +
                           " (item " + std::to_string(o[k]) + ") has wrong links";
            }
        }
        return {};
    }
};

} // namespace model

#endif

// SPDX-License-Identifier: MIT
// An LRU cache as a user writes one with the typed interface: entries that
// take their links from a base class, on a ring with a fixed head, an
// unordered_map to find them, const walks to read, a reverse walk from the
// least recently used, and (C++20) std::ranges::find_if.  Built under C++17
// and C++20, with the plain operations and with insremque::checked
// (LRU_CHECKED), which must refuse nothing here.
#include <insremque.hpp>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>
#if __cplusplus >= 202002L
#include <ranges>
#endif

#ifdef LRU_CHECKED
namespace ops = insremque::checked;
extern "C" void insremque_refused(const insremque_refusal *r) noexcept {
    std::printf("refused: %s\n", r->message);
}
#else
namespace ops = insremque;
#endif

namespace {

struct slot {
    slot *next;
    slot *prev;
};
struct entry : slot {
    int key = 0;
    std::string value;
};

class lru_cache {
public:
    explicit lru_cache(std::size_t capacity) : capacity_(capacity) {
        head_.next = head_.prev = &head_;
    }
    lru_cache(const lru_cache &) = delete;
    lru_cache &operator=(const lru_cache &) = delete;

    const std::string *get(int key) {
        const auto found = index_.find(key);
        if (found == index_.end()) return nullptr;
        touch(found->second);
        return &found->second->value;
    }
    void put(int key, std::string value) {
        if (const auto found = index_.find(key); found != index_.end()) {
            found->second->value = std::move(value);
            touch(found->second);
            return;
        }
        entry *e;
        if (index_.size() == capacity_) { // evict the least recently used
            e = &*insremque::ring(&head_).rbegin();
            ops::unlink(e);
            index_.erase(e->key);
        } else {
            e = &store_.emplace_back();
        }
        e->key = key;
        e->value = std::move(value);
        ops::insert_after(e, &head_);
        index_[key] = e;
    }
    // Most recent first, from a const walk; least recent first, backward.
    std::string order() const {
        std::string out;
        for (const entry &e : insremque::ring(&head_)) out += e.value;
        return out;
    }
    std::string oldest_first() const {
        std::string out;
        const auto ring = insremque::ring(&head_);
        for (auto it = ring.rbegin(); it != ring.rend(); ++it) out += it->value;
        return out;
    }
    const entry *find_value(const std::string &value) const {
        const auto is = [&](const entry &e) { return e.value == value; };
#if __cplusplus >= 202002L
        const auto found = std::ranges::find_if(insremque::ring(&head_), is);
        return found == insremque::ring(&head_).end() ? nullptr : &*found;
#else
        const auto ring = insremque::ring(&head_);
        const auto found = std::find_if(ring.begin(), ring.end(), is);
        return found == ring.end() ? nullptr : &*found;
#endif
    }

private:
    void touch(entry *e) {
        ops::unlink(e);
        ops::insert_after(e, &head_);
    }
    std::size_t capacity_;
    entry head_;
    std::vector<entry> store_ = [this] {
        std::vector<entry> v;
        v.reserve(capacity_); // entries never move
        return v;
    }();
    std::unordered_map<int, entry *> index_;
};

} // namespace

int main() {
    lru_cache cache(3);
    cache.put(1, "a");
    cache.put(2, "b");
    cache.put(3, "c");
    int bad = 0;
    auto expect = [&bad](const std::string &got, const char *want, const char *what) {
        if (got != want) {
            std::printf("lru: %s is [%s], not [%s]\n", what, got.c_str(), want);
            bad = 1;
        }
    };
    expect(cache.order(), "cba", "the order");
    expect(*cache.get(1), "a", "key 1");
    expect(cache.order(), "acb", "the order after a get");
    cache.put(4, "d"); // evicts 2, the least recently used
    expect(cache.order(), "dac", "the order after an eviction");
    expect(cache.oldest_first(), "cad", "the reverse walk");
    if (cache.get(2) != nullptr) expect("2", "", "an evicted key");
    const entry *c = cache.find_value("c");
    expect(c != nullptr ? std::to_string(c->key) : "none", "3", "find_value(c)");
    cache.put(3, "C");
    expect(cache.order(), "Cda", "the order after an update");
    std::puts(bad ? "lru: FAILED" : "lru: ok");
    return bad;
}

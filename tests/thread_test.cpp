// SPDX-License-Identifier: MIT
// Calls on different queues may run at the same time: the library keeps no
// shared state.  Several threads each drive queues of their own; built with
// ThreadSanitizer, any shared access would be reported.
#include <insremque.h>

#include "own_symbols.h"
#include "queue_model.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string drive(unsigned seed, int steps) {
    std::mt19937 rng(seed);
    model::Queues m;
    for (int step = 0; step < steps; ++step) {
        const int e = static_cast<int>(rng() % model::Queues::kItems);
        if (m.free(e)) {
            m.insert(e, static_cast<int>(rng() % model::Queues::kQueues), rng() % 64);
        } else if (!m.remove(e)) {
            return "a removed item's links changed";
        }
        if (step % 64 == 0) {
            std::string wrong = m.check();
            if (!wrong.empty()) return wrong;
        }
    }
    return m.check();
}

TEST(Threads, SeparateQueuesRunConcurrently) {
    ASSERT_TRUE(insremque_test_own_symbols(insque, remque));
    constexpr unsigned kThreads = 8;
    std::vector<std::string> results(kThreads);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < kThreads; ++t)
        threads.emplace_back([&results, t] { results[t] = drive(1000u + t, 20000); });
    for (std::thread &th : threads) th.join();
    for (unsigned t = 0; t < kThreads; ++t) EXPECT_EQ(results[t], "") << "thread " << t;
}

} // namespace

// SPDX-License-Identifier: MIT
// The benchmark's arithmetic (bench/figures.hpp), on times made up so that
// each figure is known.  It calls neither insque nor remque.
#include "figures.hpp"

#include <gtest/gtest.h>

namespace {

using insremque_bench::figure;
using insremque_bench::key;
using insremque_bench::kPlacements;
using insremque_bench::Times;

// `impl` on hot/16 at every placement of the loop, and of the callee where
// `callee` is not 0.
void put(Times &best, const char *impl, double loop, double callee = 0) {
    for (int p = 0; p < kPlacements; ++p) {
        best[key("hot", impl, p, 16)] = loop;
        if (callee != 0) best[key("hot", impl, p, 16, true)] = callee;
    }
}

TEST(Figures, BaseOverTheSameKindsOfPlacement) {
    // Two implementations that are alike at each kind of placement, the
    // callee's three times slower than the loop's: 1, not 2, however many
    // of each the base has.
    Times best;
    put(best, "a", 1, 3);
    put(best, "b", 1, 3);
    put(best, "floor", 2);
    const auto alike = figure(best, "hot", "a", 16, "b");
    ASSERT_TRUE(alike);
    EXPECT_DOUBLE_EQ(alike->ratio, 1);
    EXPECT_DOUBLE_EQ(alike->low, 0.5);
    EXPECT_DOUBLE_EQ(alike->high, 1.5);
    // Against a base with the loop's placements only: the median of a's 16
    // times (1 and 3) is 2, the floor's 2.
    const auto to_floor = figure(best, "hot", "a", 16, "floor");
    ASSERT_TRUE(to_floor);
    EXPECT_DOUBLE_EQ(to_floor->ns, 2);
    EXPECT_DOUBLE_EQ(to_floor->ratio, 1);
    EXPECT_DOUBLE_EQ(to_floor->low, 0.5);
    EXPECT_DOUBLE_EQ(to_floor->high, 1.5);
}

TEST(Figures, MedianAndSpreadOverPlacements) {
    // Loop placements 1..8 against a floor of 2: the median 4.5, so 2.25,
    // from 0.5 to 4.
    Times best;
    for (int p = 0; p < kPlacements; ++p) best[key("hot", "a", p, 16)] = p + 1;
    put(best, "floor", 2);
    const auto f = figure(best, "hot", "a", 16, "floor");
    ASSERT_TRUE(f);
    EXPECT_DOUBLE_EQ(f->ns, 4.5);
    EXPECT_DOUBLE_EQ(f->ratio, 2.25);
    EXPECT_DOUBLE_EQ(f->low, 0.5);
    EXPECT_DOUBLE_EQ(f->high, 4);
}

TEST(Figures, NoneWithoutEveryLoopPlacement) {
    Times best;
    put(best, "a", 1, 3);
    put(best, "floor", 2);
    EXPECT_FALSE(figure(best, "hot", "a", 16, "missing"));
    EXPECT_FALSE(figure(best, "hot", "missing", 16, "floor"));
    EXPECT_FALSE(figure(best, "cold", "a", 16, "floor")); // another workload
    best.erase(key("hot", "floor", kPlacements - 1, 16));
    EXPECT_FALSE(figure(best, "hot", "a", 16, "floor"));
}

} // namespace

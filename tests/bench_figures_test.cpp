// SPDX-License-Identifier: MIT
// The benchmark's arithmetic (bench/figures.hpp), on times made up so that
// each figure is known.  It calls neither insque nor remque.
#include "figures.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace {

using insremque_bench::Figure;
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

// The figure, and each of its numbers.
void expect(const std::optional<Figure> &got, const Figure &want) {
    ASSERT_TRUE(got);
    EXPECT_DOUBLE_EQ(got->ns, want.ns);
    EXPECT_DOUBLE_EQ(got->ratio, want.ratio);
    EXPECT_DOUBLE_EQ(got->low, want.low);
    EXPECT_DOUBLE_EQ(got->high, want.high);
}

TEST(Figures, BaseOverTheSameKindsOfPlacement) {
    // Two implementations that are alike at each kind of placement, the
    // callee's three times slower than the loop's: 1, not 2, however many
    // of each the base has.  a's median over its 16 times (1 and 3) is 2.
    Times best;
    put(best, "a", 1, 3);
    put(best, "b", 1, 3);
    put(best, "floor", 2);
    expect(figure(best, "hot", "a", 16, "b"), {2, 1, 0.5, 1.5});
    // Against a base with the loop's placements only, the floor's 2.
    expect(figure(best, "hot", "a", 16, "floor"), {2, 1, 0.5, 1.5});
}

TEST(Figures, MedianAndSpreadOverPlacements) {
    // Loop placements 1..8 against a floor of 2: the median 4.5, so 2.25,
    // from 0.5 to 4.
    Times best;
    for (int p = 0; p < kPlacements; ++p) best[key("hot", "a", p, 16)] = p + 1;
    put(best, "floor", 2);
    expect(figure(best, "hot", "a", 16, "floor"), {4.5, 2.25, 0.5, 4});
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

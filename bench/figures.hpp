// SPDX-License-Identifier: MIT
// The benchmark's figures, from the best time of each benchmark run, by
// its name: an implementation's median time on a workload, and its ratio to
// another's (the floor, or the hand-written pair of its own work).
#ifndef INSREMQUE_BENCH_FIGURES_HPP
#define INSREMQUE_BENCH_FIGURES_HPP

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace insremque_bench {

constexpr int kPlacements = 8; // padding 0, 8, ..., 56 bytes

// The best time per operation of each benchmark, by key().
using Times = std::map<std::string, double>;

// A placement of the loop ("@8") or of the callee ("@callee+8").
inline std::string key(const char *workload, const char *impl, int placement, long size,
                       bool callee = false) {
    return std::string(workload) + ":" + impl + (callee ? "@callee+" : "@") +
           std::to_string(8 * placement) + "/" + std::to_string(size);
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One implementation's times on one workload, over both kinds of placement
// where the callee has several.  None where a benchmark was not run
// (--benchmark_filter).
inline std::optional<std::vector<double>> times(const Times &best, const char *workload,
                                                const char *impl, long size) {
    std::vector<double> ns;
    for (int p = 0; p < kPlacements; ++p) {
        const auto loop = best.find(key(workload, impl, p, size));
        if (loop == best.end()) return std::nullopt;
        ns.push_back(loop->second);
        const auto callee = best.find(key(workload, impl, p, size, true));
        if (callee != best.end()) ns.push_back(callee->second);
    }
    return ns;
}

// One implementation on one workload: its median time, and its ratio at
// each placement to the median of the base, summarised.
struct Figure {
    double ns, ratio, low, high;
};

// The ratio of `impl` to the base `to`, whose median is taken over the
// same kinds of placement as its own: a callee's placements land
// differently from the loop's, and an exported call against a base that
// had only the loop's would be measured against another placement.
inline std::optional<Figure> figure(const Times &best, const char *workload, const char *impl,
                                    long size, const char *to) {
    const auto ns = times(best, workload, impl, size);
    const auto base = times(best, workload, to, size);
    if (!ns || !base) return std::nullopt;
    const double f = median(*base);
    std::vector<double> ratios;
    for (double t : *ns) ratios.push_back(t / f);
    return Figure{median(*ns), median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                  *std::max_element(ratios.begin(), ratios.end())};
}

} // namespace insremque_bench

#endif

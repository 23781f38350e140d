#pragma once
// Wall-clock helpers for benchmarks that set one piece of work against its baseline.
#include <algorithm>
#include <chrono>
#include <utility>

namespace benchsupport {

inline double seconds(auto&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The best of several runs of each, taken in turn, so a busy moment of the machine hits both.
inline std::pair<double, double> best_of_pair(int runs, auto&& measured, auto&& baseline) {
    double a = 1e30, b = 1e30;
    for (int i = 0; i < runs; ++i) {
        b = std::min(b, seconds(baseline));
        a = std::min(a, seconds(measured));
    }
    return {a, b};
}

}  // namespace benchsupport

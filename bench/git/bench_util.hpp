// What the git benchmarks share: timing, peak resident memory, and running git to build the
// generated repositories (with a fixed author and dates, so they are the same every time).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/process.hpp"

namespace bench {

namespace fs = std::filesystem;

inline double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Median wall time of `runs` calls of `f`, in milliseconds.
template <class F>
double median_ms(int runs, F&& f) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        double a = now_ms();
        f();
        t.push_back(now_ms() - a);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// Resident memory now and its peak since the last reset, in KiB.
inline long proc_kib(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
    return 0;
}
inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
inline long peak_kib() { return proc_kib("VmHWM:"); }
inline long rss_kib() { return proc_kib("VmRSS:"); }

inline std::vector<std::string> git_env() {
    auto env = platform::current_environment();
    for (auto [k, v] : {std::pair{"GIT_AUTHOR_NAME", "Bench"}, {"GIT_AUTHOR_EMAIL", "bench@example.com"},
                        {"GIT_COMMITTER_NAME", "Bench"}, {"GIT_COMMITTER_EMAIL", "bench@example.com"},
                        {"GIT_AUTHOR_DATE", "@1700000000 +0000"}, {"GIT_COMMITTER_DATE", "@1700000000 +0000"},
                        {"GIT_CONFIG_NOSYSTEM", "1"}})
        platform::set_env(env, k, v);
    return env;
}

// Runs git in `dir`, aborting on failure; `input` goes to standard input.
inline std::string git(const fs::path& dir, std::vector<std::string> args, std::optional<std::string> input = {}) {
    platform::Command c;
    c.program = "git";
    c.args = {"-C", dir.string()};
    c.args.insert(c.args.end(), args.begin(), args.end());
    c.env = git_env();
    c.input = std::move(input);
    c.out_cap = std::size_t{1} << 30;
    auto out = platform::run(c);
    if (!out || !out->status.success()) {
        std::fprintf(stderr, "git %s failed: %s\n", args.empty() ? "" : args[0].c_str(), out ? out->err.c_str() : "spawn");
        std::exit(1);
    }
    return out->out;
}

inline fs::path data_dir(const std::string& name) {
    fs::path p = fs::path(NB_GIT_BENCH_DATA) / name;
    fs::create_directories(p);
    return p;
}

}  // namespace bench

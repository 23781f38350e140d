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
#include <string_view>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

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

// The blob section of a fast-import stream: `count` small blobs with marks 1..count.
inline std::string fast_import_blobs(int count) {
    std::string s;
    for (int b = 0; b < count; ++b) {
        std::string content;
        for (int l = 0; l < 20; ++l) content += fmt::format("blob {} line {}\n", b, l);
        s += fmt::format("blob\nmark :{}\ndata {}\n{}\n", b + 1, content.size(), content);
    }
    return s;
}

// A repository in the data folder `name`, made once from the fast-import stream `make()` gives and
// checked out at main; later runs reuse it without building the stream.
template <class MakeStream>
fs::path imported_repo(const std::string& name, MakeStream make) {
    fs::path root = data_dir(name);
    fs::path repo = root / "repo";
    if (fs::exists(root / "ready")) return repo;
    fs::remove_all(repo);
    fs::create_directories(repo);
    git(repo, {"init", "-q", "-b", "main"});
    git(repo, {"fast-import", "--quiet"}, make());
    git(repo, {"reset", "-q", "--hard", "main"});
    std::ofstream(root / "ready") << "1\n";
    return repo;
}

// The bare baseline of a folder walk: readdir and lstat, no links followed. Counts files, and
// folders too when `count_folders`.
inline std::size_t lstat_walk(const std::string& top, bool count_folders) {
    std::size_t n = 0;
    std::vector<std::string> stack{top};
    while (!stack.empty()) {
        std::string d = std::move(stack.back());
        stack.pop_back();
        DIR* dir = ::opendir(d.c_str());
        if (!dir) continue;
        while (const dirent* e = ::readdir(dir)) {
            std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            std::string p = d + "/" + e->d_name;
            struct stat st;
            if (::lstat(p.c_str(), &st) != 0) continue;
            const bool folder = S_ISDIR(st.st_mode);
            if (!folder || count_folders) ++n;
            if (folder) stack.push_back(std::move(p));
        }
        ::closedir(dir);
    }
    return n;
}

}  // namespace bench

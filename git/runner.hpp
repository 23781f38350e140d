#pragma once
// The one way the git backend runs `git`: fixed options ("--no-optional-locks", no quoted paths,
// "-C <folder>"), an environment in which only the folder decides which repository is read, a
// deadline and output caps. A failed run becomes an error value that names the caller's arguments
// and carries git's own message ("git status: fatal: not a git repository …").
//
// Looking at a repository must run nothing its configuration names: a read-only run (the
// default) turns off the fsmonitor hook, hooks, pagers, signature checks, textconv and external
// diffs, neutralises every filter driver the configuration names, does not look inside
// submodules' working trees (their own configuration could name drivers of their own) and takes
// every path as literal. A run the user asked for (a branch switch) runs as the user's git would.
#include <atomic>
#include <chrono>
#include <memory>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace git {

struct GitLimits {
    // None waits for git's end however long it takes (a branch switch must not stop half-way).
    std::optional<std::chrono::milliseconds> deadline = std::chrono::seconds(120);
    std::size_t out_cap = std::size_t{256} << 20;
    std::size_t err_cap = std::size_t{64} << 10;
    // Raised when nobody waits for the result: the run stops with "git {args}: cancelled".
    // Unset, the flag of the thread's `CancelScope` (if any) is used.
    std::shared_ptr<const std::atomic<bool>> cancel;
    // A run the user asked for: the repository's configuration applies as it is, hooks included.
    bool as_user = false;
};

// The filter drivers a repository's configuration names ("filter.<name>.*"), listed once.
struct FilterDrivers {
    std::filesystem::path folder;
    std::vector<std::string> names;
};

// One `git config --get-regexp` over the configuration `folder` reads.
base::Result<FilterDrivers> list_filter_drivers(const std::filesystem::path& folder, const GitLimits& limits = {});

// Lets the read-only runs on this thread in the same folder share one listing of the filter
// drivers (a load lists them once, not once per run); a run in another folder, or without a
// scope, lists them itself.
class FilterScope {
public:
    // Lists the drivers of `folder`; a failed listing leaves each run to list them itself.
    explicit FilterScope(const std::filesystem::path& folder);
    // Hands another thread the listing this one has (see `current`).
    explicit FilterScope(std::shared_ptr<const FilterDrivers> drivers);
    ~FilterScope();
    FilterScope(const FilterScope&) = delete;
    FilterScope& operator=(const FilterScope&) = delete;

    static std::shared_ptr<const FilterDrivers> current();

private:
    std::shared_ptr<const FilterDrivers> previous_;
};

// Gives every run on this thread, while it lives, a cancel flag: the queries below run git
// with their own limits, and a background load stops them all through this.
class CancelScope {
public:
    explicit CancelScope(std::shared_ptr<const std::atomic<bool>> flag);
    ~CancelScope();
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;

private:
    std::shared_ptr<const std::atomic<bool>> previous_;
};

// Standard output and standard error of a successful run.
struct GitOutput {
    std::string out;
    std::string err;
};
base::Result<GitOutput> run_git_output(const std::filesystem::path& folder, const std::vector<std::string>& args,
                                       const GitLimits& limits = {});

// Standard output of a successful run. Fails with "spawn git {args}: <system error>" when git
// cannot start, "git {args}: {stderr, trimmed}" on a non-zero exit, "git {args}: timed out after
// {n} s" past the deadline and "git {args}: output over {n} MiB" past the output cap.
base::Result<std::string> run_git(const std::filesystem::path& folder, const std::vector<std::string>& args,
                                  const GitLimits& limits = {});

// Hands standard output to `on_chunk` as it arrives; the callback returns false to stop the run,
// which then counts as success whatever git's exit code. Errors as for `run_git`.
base::Result<> run_git_stream(const std::filesystem::path& folder, const std::vector<std::string>& args,
                              const std::function<bool(std::string_view)>& on_chunk, const GitLimits& limits = {});

// Cuts the chunks of a streamed run into lines (without their "\n"); an unfinished last line waits
// in `rest()` for the next chunk.
class LineBuffer {
public:
    // Calls `on_line` per line the chunk completes; false from it stops there and is returned.
    template <class F>
    bool feed(std::string_view chunk, F&& on_line) {
        pending_.append(chunk);
        std::size_t start = 0;
        bool go_on = true;
        while (go_on) {
            auto nl = pending_.find('\n', start);
            if (nl == std::string::npos) break;
            std::string_view line(pending_.data() + start, nl - start);
            start = nl + 1;
            go_on = on_line(line);
        }
        pending_.erase(0, start);
        return go_on;
    }
    const std::string& rest() const { return pending_; }

private:
    std::string pending_;
};

// The bytes as text: valid UTF-8 is returned as it is (moved, not copied), each invalid
// sequence else becomes U+FFFD.
std::string git_text(std::string bytes);

// The environment a git child gets: ours with GIT_OPTIONAL_LOCKS=0 and LC_ALL=C, and without any
// of the variables that point git at another repository, index, object store or configuration.
std::vector<std::string> git_environment();

// The arguments and environment of a read-only run with `filters` neutralised: `args` with the
// options its sub-command takes, and `env` with the configuration of the run
// (GIT_CONFIG_COUNT/KEY/VALUE, which also reach the gits it starts in submodules).
void make_read_only(std::vector<std::string>& args, std::vector<std::string>& env,
                    const std::vector<std::string>& filters);

}  // namespace git

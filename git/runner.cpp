/*
 * Builds each git command line and environment, runs it, and turns the way it ended into a value
 * or an error. The three run functions differ in where the output goes, and share command_for
 * before the run and outcome after it. command_for gives a user's run just the base command; for
 * others it finds the filter drivers, from the thread's FilterScope or by a listing run of its
 * own, and has make_read_only edit arguments and environment. The two scopes work through
 * thread-local pointers, so they act on runs started by their own thread while they live.
 */
#include "git/runner.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "base/json.hpp"
#include "git/text.hpp"
#include "hive/keys.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"

namespace git {
namespace {

// Every variable `git rev-parse --local-env-vars` names: each one redirects a run to another
// repository, index, object store or configuration, so only the -C folder decides.
constexpr std::string_view kLocalVars[] = {
    "GIT_ALTERNATE_OBJECT_DIRECTORIES", "GIT_CONFIG",         "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT",
    "GIT_OBJECT_DIRECTORY",             "GIT_DIR",            "GIT_WORK_TREE",         "GIT_IMPLICIT_WORK_TREE",
    "GIT_GRAFT_FILE",                   "GIT_INDEX_FILE",     "GIT_NO_REPLACE_OBJECTS", "GIT_REPLACE_REF_BASE",
    "GIT_PREFIX",                       "GIT_INTERNAL_SUPER_PREFIX", "GIT_SHALLOW_FILE", "GIT_COMMON_DIR",
};

std::string joined(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& a : args) {
        if (!out.empty()) out += ' ';
        out += a;
    }
    return out;
}

// Set by CancelScope and FilterScope; null on a new thread, so a worker has to be handed its own.
thread_local std::shared_ptr<const std::atomic<bool>> t_cancel;
thread_local std::shared_ptr<const FilterDrivers> t_filters;

// What a read-only run sets over the repository's configuration: no fsmonitor hook, no hooks, no
// pager, no signature checks (they run gpg.program) and submodule diffs as a line, not as a diff
// run inside the submodule.
constexpr std::pair<std::string_view, std::string_view> kReadOnlyConfig[] = {
    {"core.fsmonitor", "false"},   {"core.hooksPath", "/dev/null"}, {"core.pager", "cat"},
    {"log.showSignature", "false"}, {"diff.submodule", "short"},
};

const std::vector<std::string> kListDrivers = {"config", "-z", "--name-only", "--get-regexp", "^filter\\."};

// Sub-commands that never read a file of the working tree, so no filter driver can run: they
// need no listing (a project's first rev-parse costs one process, not two).
constexpr std::string_view kNoContentCommands[] = {"rev-parse", "for-each-ref", "remote", "worktree"};

// Sub-commands that take --no-textconv and --no-ext-diff.
constexpr std::string_view kDiffCommands[] = {"diff", "diff-files", "diff-index", "diff-tree", "log", "show"};
// Sub-commands that look at submodules' working trees, each through a git run in the submodule.
constexpr std::string_view kWorktreeCommands[] = {"status", "diff", "diff-files", "diff-index"};

bool one_of(std::string_view s, std::span<const std::string_view> set) {
    return std::find(set.begin(), set.end(), s) != set.end();
}

platform::Command base_command(const std::filesystem::path& folder, const std::vector<std::string>& args,
                               const GitLimits& limits) {
    platform::Command c;
    c.program = "git";
    c.args.reserve(args.size() + 8);
    c.args = {"--no-optional-locks", "-c", "core.quotepath=off", "-C", folder.string()};
    c.args.insert(c.args.end(), args.begin(), args.end());
    c.env = git_environment();
    c.deadline = limits.deadline;
    c.err_cap = limits.err_cap;
    c.new_group = true;  // a deadline ends the hooks git started too
    // The caller's own flag wins; else the thread's flag is copied here, so a later change of
    // scope does not touch a run already built.
    c.cancel = limits.cancel ? limits.cancel : t_cancel;
    return c;
}

// Builds its command from base_command, not from command_for, which would call it again for the
// listing without end.
base::Result<FilterDrivers> list_drivers(const std::filesystem::path& folder, const GitLimits& limits,
                                         const std::vector<std::string>& shown);

base::Result<platform::Command> command_for(const std::filesystem::path& folder, const std::vector<std::string>& args,
                                            const GitLimits& limits) {
    if (limits.as_user) return base_command(folder, args, limits);
    std::shared_ptr<const FilterDrivers> drivers = t_filters;
    // A sub-command not in the list counts as one that reads files, so a new one gets the filter
    // overrides without being named here.
    const bool reads_files = args.empty() || !one_of(args.front(), kNoContentCommands);
    // The scope's listing serves only the very same folder path, as another repository may name
    // other drivers. A failed listing fails the run: it does not go on with the drivers unknown.
    if (reads_files && (!drivers || drivers->folder != folder))
        drivers = std::make_shared<const FilterDrivers>(NB_TRY(list_drivers(folder, limits, args)));
    // Edits a copy: `args` stays as the caller wrote it, which is what error messages show. The
    // base command is made without arguments, because make_read_only looks for the sub-command at
    // the front.
    std::vector<std::string> safe = args;
    platform::Command c = base_command(folder, {}, limits);
    make_read_only(safe, c.env, reads_files ? drivers->names : std::vector<std::string>{});
    c.args.insert(c.args.end(), safe.begin(), safe.end());
    return c;
}

base::Error start_error(const std::vector<std::string>& args, const platform::SysError& e) {
    base::Error err(base::os_message(e.code));
    err.with_context(fmt::format("spawn git {}", joined(args)));
    return err;
}

// The outcome of a finished run as the caller sees it.
base::Result<> outcome(const std::vector<std::string>& args, const platform::Output& out, const GitLimits& limits,
                       bool over_cap) {
    // The reasons for an early end are tested before the exit status, so the message names the
    // deadline, the flag or the cap and not the status of a stopped process. 10000 ms reads "10
    // s", 1500 ms "1.5 s".
    if (out.timed_out) {
        auto ms = limits.deadline ? limits.deadline->count() : 0;
        if (ms % 1000 == 0) return base::fail("git {}: timed out after {} s", joined(args), ms / 1000);
        return base::fail("git {}: timed out after {} s", joined(args), static_cast<double>(ms) / 1000.0);
    }
    if (out.cancelled) return base::fail("git {}: cancelled", joined(args));
    if (over_cap) {
        // The default cap reads "256 MiB"; a cap that is no whole number of MiB is given in bytes.
        if (limits.out_cap % (std::size_t{1} << 20) == 0)
            return base::fail("git {}: output over {} MiB", joined(args), limits.out_cap >> 20);
        return base::fail("git {}: output over {} bytes", joined(args), limits.out_cap);
    }
    // After the cap test, because run_git ends an oversized run through its callback too, and here
    // that would pass as success.
    if (out.stopped) return {};
    if (!out.status.success()) {
        std::string err = base::utf8_lossy(out.err);
        return base::fail("git {}: {}", joined(args), hive::trim_unicode(err));
    }
    return {};
}

}  // namespace

// Scopes nest by putting back what they found, so they must end in reverse order on the thread
// that made them.
CancelScope::CancelScope(std::shared_ptr<const std::atomic<bool>> flag) : previous_(std::exchange(t_cancel, std::move(flag))) {}
CancelScope::~CancelScope() { t_cancel = std::move(previous_); }

namespace {

// The listing; its failures name `shown`, the run it was made for.
base::Result<FilterDrivers> list_drivers(const std::filesystem::path& folder, const GitLimits& limits,
                                         const std::vector<std::string>& shown) {
    std::vector<std::string> args = kListDrivers;
    platform::Command c = base_command(folder, {}, limits);
    make_read_only(args, c.env, {});
    c.args.insert(c.args.end(), args.begin(), args.end());
    auto r = platform::run(c);
    if (!r) return std::unexpected(start_error(shown, r.error()));
    FilterDrivers drivers{folder, {}};
    // Exit code 1: no such key, so no driver.
    if (r->status.signal == 0 && r->status.code == 1 && !r->timed_out && !r->cancelled) return drivers;
    NB_TRY(outcome(shown, *r, limits, false));
    text::each_record(r->out, [&](std::string_view key) {
        // "filter.<name>.<variable>": the name is everything between the first and the last dot.
        auto first = key.find('.');
        auto last = key.rfind('.');
        if (first == std::string_view::npos || last <= first) return;
        // For "filter.a.b.clean" the dots are at 6 and 10, so the name is the 3 characters from 7:
        // "a.b". A key with one dot has no name and is skipped.
        std::string name(key.substr(first + 1, last - first - 1));
        if (std::find(drivers.names.begin(), drivers.names.end(), name) == drivers.names.end())
            drivers.names.push_back(std::move(name));
    });
    return drivers;
}

}  // namespace

base::Result<FilterDrivers> list_filter_drivers(const std::filesystem::path& folder, const GitLimits& limits) {
    return list_drivers(folder, limits, kListDrivers);
}

FilterScope::FilterScope(const std::filesystem::path& folder) : previous_(t_filters) {
    // The outer scope's listing is not kept on failure: with null, each run that needs the drivers
    // lists them again and reports its own error.
    auto listed = list_filter_drivers(folder);
    t_filters = listed ? std::make_shared<const FilterDrivers>(std::move(*listed)) : nullptr;
}
FilterScope::FilterScope(std::shared_ptr<const FilterDrivers> drivers) : previous_(std::exchange(t_filters, std::move(drivers))) {}
FilterScope::~FilterScope() { t_filters = std::move(previous_); }
std::shared_ptr<const FilterDrivers> FilterScope::current() { return t_filters; }

void make_read_only(std::vector<std::string>& args, std::vector<std::string>& env, const std::vector<std::string>& filters) {
    if (!args.empty()) {
        std::vector<std::string> extra;
        if (one_of(args.front(), kDiffCommands)) extra = {"--no-textconv", "--no-ext-diff"};
        if (one_of(args.front(), kWorktreeCommands)) extra.emplace_back("--ignore-submodules=dirty");
        // Right behind the sub-command, ahead of a "--" or a path: {"diff", "--cached"} becomes
        // {"diff", "--no-textconv", "--no-ext-diff", "--ignore-submodules=dirty", "--cached"},
        // while "status" gets the last of the three alone.
        args.insert(args.begin() + 1, extra.begin(), extra.end());
    }
    // Through the environment, not "-c": a driver's name may hold "=", which "-c" would cut at.
    std::vector<std::pair<std::string, std::string_view>> config;
    for (auto [key, value] : kReadOnlyConfig) config.emplace_back(key, value);
    for (const auto& name : filters) {
        config.emplace_back("filter." + name + ".clean", "cat");
        config.emplace_back("filter." + name + ".smudge", "cat");
        config.emplace_back("filter." + name + ".process", "");
        config.emplace_back("filter." + name + ".required", "false");
    }
    // git reads keys and values 0 to count - 1, so count and indexes must agree: five fixed pairs
    // and four per driver make 13 for two drivers, numbered 0 to 12.
    platform::set_env(env, "GIT_CONFIG_COUNT", std::to_string(config.size()));
    for (std::size_t i = 0; i < config.size(); ++i) {
        platform::set_env(env, fmt::format("GIT_CONFIG_KEY_{}", i), config[i].first);
        platform::set_env(env, fmt::format("GIT_CONFIG_VALUE_{}", i), config[i].second);
    }
    platform::set_env(env, "GIT_PAGER", "cat");
    platform::set_env(env, "GIT_LITERAL_PATHSPECS", "1");
}

std::vector<std::string> git_environment() {
    // A copy: this process's own environment stays as it is. LC_ALL=C keeps git's messages in one
    // language whatever the user's locale.
    auto env = platform::current_environment();
    for (auto name : kLocalVars) platform::unset_env(env, name);
    platform::set_env(env, "GIT_OPTIONAL_LOCKS", "0");
    platform::set_env(env, "LC_ALL", "C");
    return env;
}

base::Result<std::string> run_git(const std::filesystem::path& folder, const std::vector<std::string>& args,
                                  const GitLimits& limits) {
    std::string out;
    bool over = false;
    auto c = NB_TRY(command_for(folder, args, limits));
    c.on_out = [&](std::string_view chunk) {
        // A chunk that would pass the cap is dropped whole and ends the run; output of exactly
        // out_cap bytes is accepted. The part collected is not returned, as outcome makes the run
        // an error.
        if (out.size() + chunk.size() > limits.out_cap) {
            over = true;
            return false;
        }
        out.append(chunk);
        return true;
    };
    auto r = platform::run(c);
    if (!r) return std::unexpected(start_error(args, r.error()));
    NB_TRY(outcome(args, *r, limits, over));
    return out;
}

base::Result<> run_git_stream(const std::filesystem::path& folder, const std::vector<std::string>& args,
                              const std::function<bool(std::string_view)>& on_chunk, const GitLimits& limits) {
    auto c = NB_TRY(command_for(folder, args, limits));
    // Chunks reach the callback before the exit status is known, so a run that fails in the end
    // may have delivered some. out_cap plays no part here.
    c.on_out = on_chunk;
    auto r = platform::run(c);
    if (!r) return std::unexpected(start_error(args, r.error()));
    return outcome(args, *r, limits, false);
}

base::Result<GitOutput> run_git_output(const std::filesystem::path& folder, const std::vector<std::string>& args,
                                       const GitLimits& limits) {
    auto c = NB_TRY(command_for(folder, args, limits));
    c.out_cap = limits.out_cap;
    auto r = platform::run(c);
    if (!r) return std::unexpected(start_error(args, r.error()));
    NB_TRY(outcome(args, *r, limits, r->out_truncated));
    return GitOutput{std::move(r->out), std::move(r->err)};
}

std::string git_text(std::string bytes) {
    if (text::valid_utf8(bytes)) return bytes;
    return base::utf8_lossy(bytes);
}

}  // namespace git

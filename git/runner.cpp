#include "git/runner.hpp"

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

thread_local std::shared_ptr<const std::atomic<bool>> t_cancel;

platform::Command command_for(const std::filesystem::path& folder, const std::vector<std::string>& args,
                              const GitLimits& limits) {
    platform::Command c;
    c.program = "git";
    c.args.reserve(args.size() + 5);
    c.args = {"--no-optional-locks", "-c", "core.quotepath=off", "-C", folder.string()};
    c.args.insert(c.args.end(), args.begin(), args.end());
    c.env = git_environment();
    c.deadline = limits.deadline;
    c.err_cap = limits.err_cap;
    c.new_group = true;  // a deadline ends the hooks git started too
    c.cancel = limits.cancel ? limits.cancel : t_cancel;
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
    if (out.timed_out) {
        auto ms = limits.deadline ? limits.deadline->count() : 0;
        if (ms % 1000 == 0) return base::fail("git {}: timed out after {} s", joined(args), ms / 1000);
        return base::fail("git {}: timed out after {} s", joined(args), static_cast<double>(ms) / 1000.0);
    }
    if (out.cancelled) return base::fail("git {}: cancelled", joined(args));
    if (over_cap) {
        if (limits.out_cap % (std::size_t{1} << 20) == 0)
            return base::fail("git {}: output over {} MiB", joined(args), limits.out_cap >> 20);
        return base::fail("git {}: output over {} bytes", joined(args), limits.out_cap);
    }
    if (out.stopped) return {};
    if (!out.status.success()) {
        std::string err = base::utf8_lossy(out.err);
        return base::fail("git {}: {}", joined(args), hive::trim_unicode(err));
    }
    return {};
}

}  // namespace

CancelScope::CancelScope(std::shared_ptr<const std::atomic<bool>> flag) : previous_(std::exchange(t_cancel, std::move(flag))) {}
CancelScope::~CancelScope() { t_cancel = std::move(previous_); }

std::vector<std::string> git_environment() {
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
    auto c = command_for(folder, args, limits);
    c.on_out = [&](std::string_view chunk) {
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
    auto c = command_for(folder, args, limits);
    c.on_out = on_chunk;
    auto r = platform::run(c);
    if (!r) return std::unexpected(start_error(args, r.error()));
    return outcome(args, *r, limits, false);
}

std::string git_text(std::string bytes) {
    if (text::valid_utf8(bytes)) return bytes;
    return base::utf8_lossy(bytes);
}

}  // namespace git

#include "bees/merge.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "base/json.hpp"
#include "bees/flight.hpp"
#include "hive/keys.hpp"
#include "platform/process.hpp"

namespace bees {

namespace fs = std::filesystem;
using base::Result;

namespace {

Result<> check_names(const std::vector<std::string>& names) {
    for (const auto& name : names)
        if (auto r = check_bee_name(name); !r) return r;
    return {};
}

Result<fs::path> current_repo() {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return base::fail_os(ec.value());
    return repo_root(cwd);
}

void say(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// git with both of its streams kept: a merge reports its conflicts on standard output.
Result<platform::Output> git_output(const fs::path& dir, std::vector<std::string> args) {
    auto env = platform::current_environment();
    for (auto name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE"}) platform::unset_env(env, name);
    auto out = platform::run({.program = "git", .args = std::move(args), .cwd = dir, .env = std::move(env)});
    if (!out) {
        base::Error e(out.error().message());
        e.with_context("cannot run git");
        return std::unexpected(e);
    }
    return std::move(*out);
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!hive::trim_unicode(line).empty()) out.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

// An operation git has stopped halfway through owns the checked-out branch (or a detached HEAD):
// merging into it would land the bee's work where the user's next --abort throws it away.
Result<> check_idle(const fs::path& root) {
    struct Operation {
        const char* state;  // git's own file or folder for it
        const char* what;
        const char* how;
    };
    static constexpr Operation kOperations[] = {
        {"MERGE_HEAD", "a merge is already in progress", "finish or abort it first"},
        {"rebase-merge", "a rebase is in progress", "finish it or run `git rebase --abort` first"},
        {"rebase-apply", "a rebase (or `git am`) is in progress", "finish it or abort it first"},
        {"CHERRY_PICK_HEAD", "a cherry-pick is in progress", "finish it or run `git cherry-pick --abort` first"},
        {"REVERT_HEAD", "a revert is in progress", "finish it or run `git revert --abort` first"},
        {"sequencer", "a cherry-pick or revert is in progress", "finish it or abort it first"},
        {"BISECT_LOG", "a bisect is in progress", "end it with `git bisect reset` first"},
    };
    std::vector<std::string> args{"rev-parse"};
    for (const auto& op : kOperations) {
        args.emplace_back("--git-path");
        args.emplace_back(op.state);
    }
    auto paths = NB_TRY(bee_git(root, args));
    auto lines = lines_of(paths);
    const std::string where = base::utf8_lossy(root.native());
    for (std::size_t i = 0; i < std::size(kOperations) && i < lines.size(); ++i) {
        fs::path p(std::string(lines[i]));
        if (p.is_relative()) p = root / p;
        std::error_code ec;
        if (fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec)
            return base::fail("{} in {}; {}", kOperations[i].what, where, kOperations[i].how);
    }
    if (!bee_git(root, {"symbolic-ref", "-q", "HEAD"}))
        return base::fail("HEAD is detached in {}; check out the branch to merge into first", where);
    return {};
}

// Merges the branch; a conflict is reported with git's own lines, any other failure as itself.
Result<> merge_branch(const fs::path& root, const std::string& name, const std::string& branch) {
    auto merged = NB_TRY(git_output(root, {"merge", "--no-ff", "-q", branch, "-m", fmt::format("merge: bee {}", name)}));
    if (merged.status.success()) return {};
    auto unmerged = bee_git(root, {"diff", "--name-only", "--diff-filter=U"});
    const bool conflict = unmerged && !unmerged->empty();
    std::string conflicts;
    const std::string said = merged.out + merged.err;
    for (auto line : lines_of(said)) {
        if (!line.starts_with("CONFLICT")) continue;
        if (!conflicts.empty()) conflicts += '\n';
        conflicts += line;
    }
    // Leaves the repository as it was before this merge; fails harmlessly when none began.
    (void)bee_git(root, {"merge", "--abort"});
    if (conflict) {
        if (conflicts.empty()) conflicts = base::utf8_lossy(std::string(hive::trim_unicode(*unmerged)));
        return base::fail("{} conflicts, merge aborted: {}", name, base::utf8_lossy(conflicts));
    }
    std::string why = base::utf8_lossy(std::string(hive::trim_unicode(merged.err)));
    if (why.empty()) why = base::utf8_lossy(std::string(hive::trim_unicode(merged.out)));
    if (why.empty()) why = merged.status.text();
    return base::fail("cannot merge {}: {}", branch, why);
}

}  // namespace

Result<bool> remove_bee(const fs::path& root, std::string_view name, bool force) {
    const fs::path worktree = worktree_path(root, name);
    const std::string path = base::utf8_lossy(worktree.native());
    std::error_code ec;
    if (fs::symlink_status(worktree, ec).type() != fs::file_type::not_found && !ec) {
        if (force) {
            NB_TRY(bee_git(root, {"worktree", "remove", "--force", path}));
        } else {
            auto status = NB_TRY(bee_git(worktree, {"status", "--porcelain"}));
            if (!status.empty()) return false;
            NB_TRY(bee_git(root, {"worktree", "remove", path}));
        }
    } else {
        // A folder deleted by hand stays registered, and git then refuses to delete its branch.
        // Only this bee's record goes: pruning would drop every stale worktree of the repository.
        (void)bee_git(root, {"worktree", "remove", "--force", path});
    }
    // A branch that is already gone is no failure.
    (void)bee_git(root, {"branch", "-D", "-q", bee_branch(name)});
    return true;
}

Result<> merge_bees(const std::vector<std::string>& names) {
    if (auto r = check_names(names); !r) return r;
    auto root = NB_TRY(current_repo());
    if (auto r = check_idle(root); !r) return r;
    for (const auto& name : names) {
        const std::string branch = bee_branch(name);
        if (!bee_git(root, {"rev-parse", "--verify", "--quiet", "refs/heads/" + branch}))
            return base::fail("branch {} does not exist", branch);
        if (auto r = merge_branch(root, name, branch); !r) return r;
        // The branch goes only once what it holds is safe in the branch merged into.
        if (!bee_git(root, {"merge-base", "--is-ancestor", branch, "HEAD"}))
            return base::fail("{} is not reachable from HEAD after the merge; its branch and worktree are kept", branch);
        auto removed = NB_TRY(remove_bee(root, name, false));
        say(fmt::format("merged {}\n", branch));
        if (!removed)
            say(fmt::format("kept {}: it has uncommitted changes\n",
                            base::utf8_lossy(worktree_path(root, name).native())));
    }
    return {};
}

Result<> drop_bees(const std::vector<std::string>& names) {
    if (auto r = check_names(names); !r) return r;
    auto root = NB_TRY(current_repo());
    for (const auto& name : names) {
        NB_TRY(remove_bee(root, name, true));
        say(fmt::format("dropped {}\n", bee_branch(name)));
    }
    return {};
}

}  // namespace bees

#include "bees/merge.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "bees/flight.hpp"
#include "base/json.hpp"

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

}  // namespace

Result<bool> remove_bee(const fs::path& root, std::string_view name, bool force) {
    const fs::path worktree = worktree_path(root, name);
    const std::string path = base::utf8_lossy(worktree.native());
    std::error_code ec;
    if (fs::symlink_status(worktree, ec).type() != fs::file_type::not_found && !ec) {
        if (force) {
            if (auto r = bee_git(root, {"worktree", "remove", "--force", path}); !r) return std::unexpected(r.error());
        } else {
            auto status = bee_git(worktree, {"status", "--porcelain"});
            if (!status) return std::unexpected(status.error());
            if (!status->empty()) return false;
            if (auto r = bee_git(root, {"worktree", "remove", path}); !r) return std::unexpected(r.error());
        }
    } else {
        // A folder deleted by hand stays registered, and git then refuses to delete its branch.
        (void)bee_git(root, {"worktree", "prune"});
    }
    // A branch that is already gone is no failure.
    (void)bee_git(root, {"branch", "-D", "-q", bee_branch(name)});
    return true;
}

Result<> merge_bees(const std::vector<std::string>& names) {
    if (auto r = check_names(names); !r) return r;
    auto root = current_repo();
    if (!root) return std::unexpected(root.error());
    for (const auto& name : names) {
        const std::string branch = bee_branch(name);
        // Our abort below must never throw away a merge the user had started.
        if (bee_git(*root, {"rev-parse", "-q", "--verify", "MERGE_HEAD"}))
            return base::fail("a merge is already in progress in {}; finish or abort it first",
                              base::utf8_lossy(root->native()));
        if (!bee_git(*root, {"rev-parse", "--verify", "--quiet", "refs/heads/" + branch}))
            return base::fail("branch {} does not exist", branch);
        auto merged = bee_git(*root, {"merge", "--no-ff", "-q", branch, "-m", fmt::format("merge: bee {}", name)});
        if (!merged) {
            (void)bee_git(*root, {"merge", "--abort"});
            return base::fail("{} conflicts, merge aborted: {}", name, merged.error().to_string());
        }
        auto removed = remove_bee(*root, name, false);
        if (!removed) return std::unexpected(removed.error());
        say(fmt::format("merged {}\n", branch));
        if (!*removed)
            say(fmt::format("kept {}: it has uncommitted changes\n",
                            base::utf8_lossy(worktree_path(*root, name).native())));
    }
    return {};
}

Result<> drop_bees(const std::vector<std::string>& names) {
    if (auto r = check_names(names); !r) return r;
    auto root = current_repo();
    if (!root) return std::unexpected(root.error());
    for (const auto& name : names) {
        auto removed = remove_bee(*root, name, true);
        if (!removed) return std::unexpected(removed.error());
        say(fmt::format("dropped {}\n", bee_branch(name)));
    }
    return {};
}

}  // namespace bees

#pragma once
// One worker bee's flight: a headless `claude` run in its own git worktree and branch, pointed at
// the active provider (directly, or through the local gateway), recorded in a bee folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/life.hpp"
#include "hive/bee.hpp"
#include "hive/config.hpp"
#include "base/error.hpp"

namespace bees {

struct Flight {
    std::string name;
    std::filesystem::path brief;
    std::optional<std::string> note;  // put ahead of the brief (the swarm's re-flight)
    std::optional<std::uint32_t> turns;
};

// Where the bee's model requests go. The lease, when there is one, keeps the gateway from
// going idle until the endpoint is dropped.
struct BeeEndpoint {
    std::string base_url;
    std::string token;
    std::optional<gateway::Lease> lease;
};

extern const std::string_view WORKER_PROMPT;

// The same rule guards every command that turns a name into a branch or a path.
base::Result<> check_bee_name(std::string_view name);

// Runs git with exactly these arguments in `dir`; its output, trimmed. GIT_DIR, GIT_WORK_TREE
// and GIT_INDEX_FILE are never passed on, so a caller's own repository cannot leak in.
base::Result<std::string> bee_git(const std::filesystem::path& dir, const std::vector<std::string>& args);

// The main repository's root, also from inside a linked worktree.
base::Result<std::filesystem::path> repo_root(const std::filesystem::path& dir);

std::filesystem::path worktree_path(const std::filesystem::path& root, std::string_view name);
std::string bee_branch(std::string_view name);

// Adds the worktree on the branch (made from HEAD when missing). An existing folder there is
// reused only when git lists it as a worktree of this repository. Refused when `.claude` or
// `.claude/worktrees` is a link, or the worktree's real path is not inside the repository.
base::Result<> add_worktree(const std::filesystem::path& root, const std::filesystem::path& worktree,
                            const std::string& branch);

// Lists `.claude/worktrees/` in the repository's own `info/exclude` (never a tracked file), once,
// so the user's status and `git add -A` pass the bees' checkouts by.
base::Result<> exclude_worktrees(const std::filesystem::path& root);

// .bees/rules.md when it holds more than white space; nothing when there is none. A rules file
// that is refused (a link out of the repository, not a regular file, too big for the system
// prompt, not UTF-8) is an error that names it: the flight warns and goes on without it.
base::Result<std::optional<std::string>> house_rules(const std::filesystem::path& root);

base::Result<BeeEndpoint> bee_endpoint(const hive::Provider& provider);

// Flies one bee and waits for it to land; the bee as the hive lists it afterwards.
base::Result<hive::Bee> fly_bee(const Flight& flight, const std::filesystem::path& hive_dir);

// The flight report; print_report writes it to standard output.
std::string flight_report(const hive::Bee& bee);
void print_report(const hive::Bee& bee);

// Seconds from start to the finish (or now while flying), 0 when negative.
std::uint64_t flight_secs(const hive::Meta& meta);

}  // namespace bees

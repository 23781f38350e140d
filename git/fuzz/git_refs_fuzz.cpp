// Bytes into the branch, stash, worktree and people parsers: no crash, every stash selector
// non-empty, every person with at least one commit, and the commit total the sum of the counts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "git/people.hpp"
#include "git/refs.hpp"
#include "git/worktree.hpp"

namespace {

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "git_refs_fuzz: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    for (const auto& b : git::parse_branches(in)) require(!b.upstream || !b.upstream->empty(), "empty upstream");
    for (const auto& s : git::parse_stashes(in)) require(!s.selector.empty(), "empty selector");
    auto worktrees = git::parse_worktrees(in);
    for (std::size_t i = 0; i < worktrees.size(); ++i) require(worktrees[i].main == (i == 0), "main flag");
    (void)git::count_changes(in);
    git::PeopleTally tally;
    std::string_view rest = in;
    while (!rest.empty()) {
        auto nl = rest.find('\n');
        tally.line(rest.substr(0, nl));
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    auto people = tally.finish();
    std::uint64_t sum = 0;
    for (const auto& p : people.people) {
        require(p.commits >= 1, "person without commits");
        require(!p.github_login || !p.github_login->empty(), "empty login");
        sum += p.commits;
    }
    require(sum == people.total_commits, "total is not the sum");
    return 0;
}

/*
 * Describes one commit through two git runs: a log whose fields are split at the 0x1f byte, then a
 * numstat diff that fills the file list. The second run needs the hash and parents parsed from the
 * first.
 */
#include "git/detail.hpp"

#include "git/runner.hpp"
#include "git/text.hpp"
#include "hive/keys.hpp"
#include "hive/shell/unicode.hpp"

namespace git {
namespace {

std::string_view trim_end(std::string_view s) {
    // Trailing Unicode white space; the leading part (blank first lines included) stays.
    std::size_t end = 0;
    // next_scalar moves i past each character, so end is the offset after the last one that isn't
    // white space: "a b \n" gives 3.
    for (std::size_t i = 0; i < s.size();) {
        char32_t c = hive::shell::next_scalar(s, i);
        if (!hive::shell::is_white_space(c)) end = i;
    }
    return s.substr(0, end);
}

}  // namespace

CommitDetail parse_commit_header(std::string_view text) {
    auto f = text::split_n(text, '\x1f', 7);
    // Short input leaves the missing fields empty instead of indexing past the end.
    f.resize(7);
    CommitDetail d;
    d.hash = std::string(hive::trim_unicode(f[0]));
    d.author_name = std::string(f[1]);
    d.author_email = std::string(f[2]);
    d.time = text::to_i64(f[3]);
    d.date = std::string(f[4]);
    for (auto p : text::split_white(f[5])) d.parents.emplace_back(p);
    d.body = std::string(trim_end(f[6]));
    return d;
}

base::Result<CommitDetail> read_commit_detail(const RepoPaths& repo, const std::string& revision) {
    auto log = NB_TRY(run_git(repo.top_level, {"log", "-1", "--no-color",
                                               "--format=%H%x1f%an%x1f%ae%x1f%at%x1f%ai%x1f%P%x1f%B", revision, "--"}));
    CommitDetail d = parse_commit_header(git_text(std::move(log)));
    // Uses the resolved hash, not the revision, so both runs describe the same commit even if a
    // branch moves between them.
    std::vector<std::string> args;
    if (!d.parents.empty())
        args = {"diff", "--numstat", "-z", "--no-ext-diff", "-M", d.parents.front(), d.hash, "--"};
    else
        args = {"diff-tree", "--root", "-r", "--no-commit-id", "--numstat", "-z", "-M", d.hash, "--"};
    auto files = NB_TRY(run_git(repo.top_level, args));
    d.files = parse_numstat(git_text(std::move(files)));
    return d;
}

}  // namespace git

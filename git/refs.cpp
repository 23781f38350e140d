/*
 * Lists branches, stashes and files, reads the origin's URL and switches branches, all through git
 * commands run in the repository's top level. Each read function pairs a command with a parser
 * that depends on its field order and separators, so a format and its parser must change together.
 * The parsers take plain text and run nothing themselves; they pass over records they cannot use.
 */
#include "git/refs.hpp"

#include "git/runner.hpp"
#include "git/text.hpp"
#include "hive/keys.hpp"

namespace git {

std::vector<Branch> parse_branches(std::string_view text) {
    std::vector<Branch> out;
    text::each_record(text, [&](std::string_view record) {
        record = text::drop_leading_lf(record);
        // Name, HEAD mark, upstream, author and time from the left, the symbolic-ref target after
        // the last separator; the subject between, so a separator inside it loses no branch.
        auto f = text::split_n(record, '\x1f', 6);
        if (f.size() < 6) return;
        std::string_view rest = f[5];
        auto last = rest.rfind('\x1f');
        if (last == std::string_view::npos) return;  // fewer than seven fields
        std::string_view subject = rest.substr(0, last);
        std::string_view symref = rest.substr(last + 1);
        // A symbolic ref such as origin/HEAD only points at another branch, so listing it would
        // show that branch twice.
        if (!symref.empty()) return;
        Branch b;
        std::string_view ref = f[0];
        // The prefix decides between local and remote and is then cut off: 11 characters here, 13
        // below. "refs/remotes/origin/main" becomes "origin/main".
        if (ref.size() >= 11 && ref.starts_with("refs/heads/")) {
            b.name = std::string(ref.substr(11));
        } else if (ref.size() >= 13 && ref.starts_with("refs/remotes/")) {
            b.name = std::string(ref.substr(13));
            b.is_remote = true;
        } else {
            return;
        }
        b.is_head = f[1] == "*";
        if (!f[2].empty()) b.upstream = std::string(f[2]);
        b.author = std::string(f[3]);
        b.time = text::to_i64(f[4]);
        b.subject = std::string(subject);
        out.push_back(std::move(b));
    });
    return out;
}

std::vector<Stash> parse_stashes(std::string_view text) {
    std::vector<Stash> out;
    text::each_record(text, [&](std::string_view record) {
        auto f = text::split_n(text::drop_leading_lf(record), '\x1f', 3);
        if (f.size() < 3 || f[0].empty()) return;
        out.push_back({std::string(f[0]), text::to_i64(f[1]), std::string(f[2])});
    });
    return out;
}

// Records are taken as they are, without dropping a leading line feed, since a file name may begin
// with one.
std::vector<std::string> parse_files(std::string_view text) {
    std::vector<std::string> out;
    text::each_record(text, [&](std::string_view r) {
        if (!r.empty()) out.emplace_back(r);
    });
    return out;
}

base::Result<std::vector<Branch>> read_branches(const RepoPaths& repo) {
    // for-each-ref writes escapes as %1f where git log has %x1f. It also ends each record with a
    // line feed after the NUL, which is why the parser drops a leading one.
    auto out = NB_TRY(run_git(repo.top_level,
                              {"for-each-ref", "--sort=-committerdate",
                               "--format=%(refname)%1f%(HEAD)%1f%(upstream:short)%1f%(authorname)%1f%(committerdate:unix)"
                               "%1f%(contents:subject)%1f%(symref)%00",
                               "refs/heads", "refs/remotes"}));
    return parse_branches(git_text(std::move(out)));
}

base::Result<std::vector<Stash>> read_stashes(const RepoPaths& repo) {
    auto out = NB_TRY(run_git(repo.top_level, {"stash", "list", "-z", "--format=%gd%x1f%ct%x1f%gs"}));
    return parse_stashes(git_text(std::move(out)));
}

base::Result<std::vector<std::string>> read_files(const RepoPaths& repo) {
    // Tracked files and untracked ones that are not ignored; a file in a merge conflict has
    // several index entries but is listed once.
    auto out = NB_TRY(run_git(repo.top_level, {"ls-files", "-co", "--exclude-standard", "--deduplicate", "-z"}));
    return parse_files(git_text(std::move(out)));
}

// A missing remote, a failed run and a blank answer all give no value.
std::optional<std::string> origin_url(const RepoPaths& repo) {
    auto out = run_git(repo.top_level, {"remote", "get-url", "origin"});
    if (!out) return std::nullopt;
    std::string text = git_text(std::move(*out));
    std::string_view url = hive::trim_unicode(text);
    if (url.empty()) return std::nullopt;
    return std::string(url);
}

base::Result<> switch_branch(const RepoPaths& repo, const std::string& name, bool is_remote) {
    GitLimits unlimited;
    // No time limit: a checkout of a large tree may take long.
    unlimited.deadline.reset();
    unlimited.as_user = true;  // asked for on purpose: the repository's hooks and filters apply
    if (!is_remote) {
        NB_TRY(run_git(repo.top_level, {"switch", "--", name}, unlimited));
        return {};
    }
    // Only the remote's name is cut off: "origin/feature/x" gives the local name "feature/x".
    auto slash = name.find('/');
    std::string local = slash == std::string::npos ? name : name.substr(slash + 1);
    bool exists = run_git(repo.top_level, {"rev-parse", "--verify", "--quiet", "refs/heads/" + local}).has_value();
    // An existing local branch is switched to as it stands, because "--track" would try to create
    // it again and fail. Otherwise git creates the branch and sets its upstream.
    if (exists) NB_TRY(run_git(repo.top_level, {"switch", "--", local}, unlimited));
    else NB_TRY(run_git(repo.top_level, {"switch", "--track", name}, unlimited));
    return {};
}

}  // namespace git

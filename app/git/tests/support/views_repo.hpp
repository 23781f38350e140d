#pragma once
// The repository every git-view test reads: a clone of a bare "origin" whose main is 2 commits
// ahead (a topic branch merged with a merge commit) and 1 behind origin/main, with a tag, a local
// branch, a remote-only branch and a stash; its working tree holds a staged change changed again,
// a staged rename, a deletion, a mode change, an untracked text file with tabs and CRLF, an
// untracked binary file and a 20,001-line untracked file. Names, e-mails and dates are fixed, so
// hashes never change. A `git` wrapper first on PATH logs every run and calls the real git.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "git/tests/support/git_fixture.hpp"

namespace git_ui::testing {

class ViewsRepo {
public:
    // `working_tree` false leaves the tree clean after the commits.
    explicit ViewsRepo(bool working_tree = true);
    ~ViewsRepo();
    ViewsRepo(const ViewsRepo&) = delete;
    ViewsRepo& operator=(const ViewsRepo&) = delete;

    git::testing::Repo& repo() { return *cloned_.clone; }
    const std::filesystem::path& dir() const { return cloned_.clone->dir(); }
    const std::filesystem::path& tmp() const { return cloned_.tmp.path(); }

    // The git runs the wrapper logged since the last `clear_runs`, one line of arguments each
    // ("-C" and its folder dropped).
    std::vector<std::string> runs() const;
    // Those whose arguments contain `word` as one argument.
    std::size_t runs_of(const std::string& word) const;
    void clear_runs();
    // Until `stop_failing`, a run with `word` among its arguments fails without running git.
    void fail_runs_of(const std::string& word);
    void stop_failing();

private:
    git::testing::ClonedRepo cloned_;
    std::filesystem::path log_, fail_;
    std::string saved_path_;
};

// The 20,001 lines of the big untracked file.
inline constexpr int kBigLines = 20001;

}  // namespace git_ui::testing

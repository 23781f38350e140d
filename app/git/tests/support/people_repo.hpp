#pragma once
// A repository of many people for the facepile and its lookup: Ada with three commits under
// e-mails differing in case, a GitHub no-reply author (a login), a second person with two, and
// thirteen people with one commit each and no login (one with a very long name and e-mail); its origin is the GitHub remote team/app.
// A fake `gh` for the lookup: it logs its arguments and answers per commit hash from a table.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "git/tests/support/git_fixture.hpp"

namespace git_ui::testing {

class PeopleRepo {
public:
    PeopleRepo();
    git::testing::Repo& repo() { return *repo_; }
    const std::filesystem::path& dir() const { return repo_->dir(); }
    const std::filesystem::path& tmp() const { return tmp_.path(); }

private:
    git::testing::TempDir tmp_;
    std::optional<git::testing::Repo> repo_;
};

// A fake GitHub CLI in `folder`: prints `answers[hash]` (a shell snippet run for the commit) and
// logs each run's arguments, one line each, joined by "|".
class FakeGh {
public:
    FakeGh(const std::filesystem::path& folder, const std::map<std::string, std::string>& answers, std::string fallback = "");
    const std::filesystem::path& path() const { return path_; }
    std::vector<std::string> runs() const;

private:
    std::filesystem::path path_, log_;
};

}  // namespace git_ui::testing

/*
 * Builds a repository with a fixed list of authors, and writes a shell script that answers in
 * place of gh. The script appends its arguments to a log before it picks an answer by hash, and
 * the run list is read back from that log.
 */
#include "app/git/tests/support/people_repo.hpp"

#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <sys/stat.h>

namespace git_ui::testing {

namespace fs = std::filesystem;

PeopleRepo::PeopleRepo() {
    ::setenv("TZ", "UTC", 1);
    repo_.emplace(git::testing::Repo::init(tmp() / "people"));
    git::testing::Repo& r = *repo_;
    int n = 0;
    const auto commit = [&](const std::string& name, const std::string& email) {
        // The counter makes the content new each time; an unchanged file would leave nothing to
        // commit.
        r.write("log.txt", fmt::format("{}\n", ++n));
        r.commit(fmt::format("Change {}", n), {name, email});
    };
    for (int i = 0; i < 13; ++i) {
        if (i == 6) commit("Maximiliane Alexandra von Hohenzollern-Sigmaringen", "maximiliane.alexandra.von.hohenzollern@example-long-domain.com");
        else commit(fmt::format("Person {:02}", i + 1), fmt::format("person{:02}@example.com", i + 1));
    }
    commit("Grace Hopper", "grace@example.com");
    commit("Octo Cat", "12345+octo-cat@users.noreply.github.com");
    commit("Grace Hopper", "grace@example.com");
    commit("Ada Lovelace", "Ada@Example.com");
    commit("Ada Lovelace", "ada@example.COM");
    commit("Ada Lovelace", "ada@example.com");
    r.git({"remote", "add", "origin", "git@github.com:team/app.git"});
}

FakeGh::FakeGh(const fs::path& folder, const std::map<std::string, std::string>& answers, std::string fallback)
    : path_(folder / "gh"), log_(folder / "gh.log") {
    // One write per run, so runs at the same time keep their lines whole.
    std::string script = "#!/bin/sh\nline=$(printf '%s|' \"$@\")\necho \"$line\" >> '" + log_.string() + "'\n";
    // The hash is what follows the last slash of the second argument: "x/commits/abc" gives "abc".
    script += "hash=${2##*/}\ncase \"$hash\" in\n";
    for (const auto& [hash, body] : answers) script += hash + ") " + body + " ;;\n";
    // An empty fallback becomes ":", so an unlisted hash prints nothing and succeeds.
    script += "*) " + (fallback.empty() ? std::string(":") : fallback) + " ;;\nesac\n";
    fs::create_directories(folder);
    // The temporary stream closes with this statement, so the script is complete before it becomes
    // executable.
    std::ofstream(path_) << script;
    ::chmod(path_.c_str(), 0755);
}

std::vector<std::string> FakeGh::runs() const {
    std::vector<std::string> out;
    std::ifstream in(log_);
    // A bar follows each argument, the last one too: "api x" reads back as "api|x|".
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace git_ui::testing

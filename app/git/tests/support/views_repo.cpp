/*
 * Builds the fixture in a temporary folder, then puts a logging git wrapper in front of the real
 * one on PATH. A seed repository pushes to the bare origin, the clone is taken from there, and a
 * later push from the seed leaves the clone behind. The methods reach the wrapper through two
 * files: the log it appends to, and one holding the word whose runs must fail. PATH belongs to the
 * whole process, so fixtures that overlap must end in reverse order.
 */
#include "app/git/tests/support/views_repo.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <sys/stat.h>

namespace git_ui::testing {

namespace fs = std::filesystem;

namespace {

std::string lines(int from, int to, std::string_view word) {
    std::string s;
    for (int i = from; i <= to; ++i) s += fmt::format("{} {}\n", word, i);
    return s;
}

}  // namespace

ViewsRepo::ViewsRepo(bool working_tree) {
    ::setenv("TZ", "UTC", 1);
    // The shared history: a side branch merged back, so a lane bends and joins.
    cloned_.origin.emplace(git::testing::Repo::init(tmp() / "origin.git", true));
    git::testing::Repo seed = git::testing::Repo::init(tmp() / "seed");
    seed.write("a.txt", "one\n");
    seed.commit("first");
    seed.write("README.md", "# Fixture\n");
    seed.commit("Add the readme");
    seed.git({"checkout", "-q", "-b", "feature/x"});
    seed.write("docs/guide.md", "guide\n");
    seed.commit("Write the guide");
    seed.git({"checkout", "-q", "main"});
    seed.write("README.md", "# Fixture\n\nA repository for tests.\n");
    seed.commit("Describe the fixture");
    seed.git({"merge", "-q", "--no-ff", "-m", "Merge branch 'feature/x'", "feature/x"});
    seed.git({"remote", "add", "origin", (tmp() / "origin.git").string()});
    seed.git({"push", "-q", "origin", "main", "feature/x"});
    seed.git({"clone", "-q", (tmp() / "origin.git").string(), (tmp() / "clone").string()});
    cloned_.clone.emplace(tmp() / "clone");
    git::testing::Repo& r = repo();
    // Starts the clone's times 3600 past the seed's next one, so the upstream commit made below is
    // dated before the clone's own.
    r.set_time(seed.next_time() + 3600);
    seed.write("a.txt", "upstream\n");
    seed.commit("Change upstream");
    seed.git({"push", "-q", "origin", "main"});
    // Fetch moves origin/main but not the local main, which is what leaves it one behind.
    r.git({"fetch", "-q", "origin"});
    r.write("src/main.c", lines(1, 40, "line"));
    r.write("docs/old.txt", "old name\n");
    r.write("gone.txt", "to be deleted\n");
    r.write("run.sh", "#!/bin/sh\necho run\n");
    r.git({"checkout", "-q", "-b", "topic"});
    r.commit("Add the sources");
    r.git({"checkout", "-q", "main"});
    // The clone's main has not moved since topic began, so without --no-ff this would fast-forward
    // and leave no merge commit.
    r.git({"merge", "-q", "--no-ff", "-m", "Merge branch 'topic'", "topic"});
    r.git({"tag", "v1.0"});
    r.git({"branch", "local-only"});
    r.write("a.txt", "stashed\n");
    // Stashing puts a.txt back as committed. It must come before the edits below, or it would take
    // them along.
    r.git({"stash", "push", "-q", "-m", "work in progress"});
    if (working_tree) {
        r.write("a.txt", "one\ntwo\n");
        r.git({"add", "a.txt"});
        // Written after the add, so "two" is staged while "three" is only in the working tree.
        r.write("a.txt", "one\ntwo\nthree\n");
        r.git({"mv", "docs/old.txt", "docs/new.txt"});
        fs::remove(dir() / "gone.txt");
        ::chmod((dir() / "run.sh").c_str(), 0755);
        std::string edited = lines(1, 40, "line");
        edited.replace(edited.find("line 3\n"), 7, "line three\n");
        edited.replace(edited.find("line 30\n"), 8, "");
        edited += "line 41\n";
        r.write("src/main.c", edited);
        r.write("notes.txt", "col1\tcol2\r\nsecond\tline\r\n");
        // The explicit length keeps the NUL bytes; without it the string would end after "bin".
        r.write("blob.bin", std::string("bin\0ary\0", 8));
        r.write("big.txt", lines(1, kBigLines, "row"));
    }

    // The wrapper: every run through PATH is logged, then handed to the real git.
    const fs::path bin = tmp() / "bin";
    fs::create_directories(bin);
    log_ = tmp() / "git-runs.log";
    fail_ = tmp() / "git-fail";
    // The run is logged before the failure check, so failed runs count too. The real git is called
    // by its full path, since a lookup through PATH would find this wrapper again.
    std::ofstream(bin / "git") << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << log_.string() << "'\n"
                               << "if [ -f '" << fail_.string() << "' ]; then w=$(cat '" << fail_.string() << "')\n"
                               << "  for a in \"$@\"; do [ \"$a\" = \"$w\" ] && exit 1; done\nfi\n"
                               << "exec /usr/bin/git \"$@\"\n";
    fs::permissions(bin / "git", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    // Copied before setenv, which may invalidate the pointer from getenv.
    saved_path_ = path ? path : "";
    ::setenv("PATH", (bin.string() + ":" + saved_path_).c_str(), 1);
    clear_runs();
}

ViewsRepo::~ViewsRepo() { ::setenv("PATH", saved_path_.c_str(), 1); }

std::vector<std::string> ViewsRepo::runs() const {
    std::vector<std::string> out;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::size_t ViewsRepo::runs_of(const std::string& word) const {
    std::size_t n = 0;
    for (const auto& line : runs()) {
        std::istringstream words(line);
        for (std::string w; words >> w;)
            if (w == word) {
                ++n;
                // A run counts once, however often the word occurs in it.
                break;
            }
    }
    return n;
}

void ViewsRepo::fail_runs_of(const std::string& word) { std::ofstream(fail_, std::ios::trunc) << word; }

void ViewsRepo::stop_failing() {
    std::error_code ec;
    fs::remove(fail_, ec);
}

void ViewsRepo::clear_runs() { std::ofstream(log_, std::ios::trunc).flush(); }

}  // namespace git_ui::testing

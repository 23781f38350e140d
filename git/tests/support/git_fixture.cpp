/*
 * Gives tests real git repositories whose hashes do not depend on the machine or the user.
 * isolate_git cleans the environment once per process, and Repo and TempDir both call it before
 * git is run. The commands of a Repo go through try_git, which sets the identity and the date; git
 * adds the failure check and moves the clock. make_clone and make_conflict combine these steps
 * into larger fixtures, and the functions at the end build or read raw text for parser tests.
 */
#include "git/tests/support/git_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unistd.h>

#include <fmt/format.h>

extern char** environ;

namespace git::testing {
namespace fs = std::filesystem;

namespace {

// mkdtemp writes the final name over the six X characters, so it needs a buffer it may change and
// not the literal.
fs::path make_temp(const char* stem) {
    std::string tmpl = (fs::temp_directory_path() / fmt::format("{}-XXXXXX", stem)).string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    return tmpl;
}

}  // namespace

void isolate_git() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Static, so that the exit handler can use it without a capture, as atexit takes a plain
        // function. The handler is registered after this is built and therefore runs before it is
        // destroyed.
        static fs::path home = make_temp("nb-git-home");
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(home, ec);
        });
        fs::create_directories(home / ".config");
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        // Names are collected first and removed afterwards, because unsetenv changes the very
        // array this loop walks.
        std::vector<std::string> names;
        for (char** e = environ; *e; ++e) {
            std::string_view kv(*e);
            // Variables such as GIT_DIR would send the commands to another repository. The one
            // exception was set a few lines above and has to stay.
            if (kv.starts_with("GIT_") && !kv.starts_with("GIT_CONFIG_NOSYSTEM="))
                names.emplace_back(kv.substr(0, kv.find('=')));
        }
        for (const auto& n : names) ::unsetenv(n.c_str());
        std::ofstream(home / ".gitconfig") << "[init]\n\tdefaultBranch = main\n[advice]\n\tdetachedHead = false\n";
    });
}

TempDir::TempDir() : nbtest::TempDir("nb-git-test") { isolate_git(); }

Repo Repo::init(const fs::path& dir, bool bare) {
    isolate_git();
    // Must come before the first command, since `git -C` fails on a missing folder.
    fs::create_directories(dir);
    Repo r(dir);
    if (bare) r.git({"init", "-q", "--bare", "-b", "main"});
    else r.git({"init", "-q", "-b", "main"});
    return r;
}

Repo::Repo(fs::path dir) : dir_(std::move(dir)) { isolate_git(); }

// Runs git without judging its exit status, and does not move the clock. A git that cannot be run
// at all still fails the test, and the caller gets a default Output.
platform::Output Repo::try_git(const std::vector<std::string>& args) {
    platform::Command c;
    c.program = "git";
    c.args = {"-C", dir_.string()};
    c.args.insert(c.args.end(), args.begin(), args.end());
    c.env = platform::current_environment();
    // The @ makes git read the number as Unix seconds. Author and committer get the same name and
    // date, so a commit hash follows from the content and the commits before it.
    std::string date = fmt::format("@{} +0000", time_);
    platform::set_env(c.env, "GIT_AUTHOR_NAME", author_.name);
    platform::set_env(c.env, "GIT_AUTHOR_EMAIL", author_.email);
    platform::set_env(c.env, "GIT_COMMITTER_NAME", author_.name);
    platform::set_env(c.env, "GIT_COMMITTER_EMAIL", author_.email);
    platform::set_env(c.env, "GIT_AUTHOR_DATE", date);
    platform::set_env(c.env, "GIT_COMMITTER_DATE", date);
    platform::set_env(c.env, "LC_ALL", "C");
    c.deadline = std::chrono::seconds(120);
    auto out = platform::run(c);
    if (!out) {
        ADD_FAILURE() << "cannot run git: " << out.error().message();
        return {};
    }
    return std::move(*out);
}

std::string Repo::git(const std::vector<std::string>& args) {
    static const char* const kDated[] = {"commit", "merge", "stash", "tag", "cherry-pick", "rebase", "revert"};
    bool dated = false;
    for (const char* d : kDated) dated = dated || (!args.empty() && args[0] == d);
    auto out = try_git(args);
    // The clock moves after the run, also when the run failed: the first commit gets 1700000000,
    // the second 1700000060. The command must be the first argument to be recognised.
    if (dated) time_ += 60;
    if (!out.status.success()) {
        std::string joined;
        for (const auto& a : args) joined += " " + a;
        ADD_FAILURE() << "git" << joined << " in " << dir_ << ": " << out.err;
    }
    return out.out;
}

void Repo::write(const fs::path& rel, const std::string& content) {
    fs::path p = dir_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

// try_git reads the author from the member, so it is swapped for these two runs and put back. An
// empty commit is allowed, so a call without changes still gives a new hash.
std::string Repo::commit(const std::string& message, const Author& author) {
    Author saved = author_;
    author_ = author;
    git({"add", "-A"});
    git({"commit", "-q", "--allow-empty", "-m", message});
    author_ = saved;
    return rev("HEAD");
}

// Drops the line end so that the hash can be compared with other values directly.
std::string Repo::rev(const std::string& revision) {
    std::string out = git({"rev-parse", "--verify", "-q", revision});
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

void make_clone(ClonedRepo& out, int ahead, int behind) {
    out.origin.emplace(Repo::init(out.tmp / "origin.git", true));
    Repo seed = Repo::init(out.tmp / "seed");
    seed.write("a.txt", "one\n");
    seed.commit("first");
    seed.git({"branch", "feature/x"});
    seed.git({"remote", "add", "origin", (out.tmp / "origin.git").string()});
    seed.git({"push", "-q", "origin", "main", "feature/x"});
    fs::path clone_dir = out.tmp / "clone";
    seed.git({"clone", "-q", (out.tmp / "origin.git").string(), clone_dir.string()});
    out.clone.emplace(clone_dir);
    // Puts the clone an hour ahead, so its commits are dated after the upstream ones as long as
    // there are no more than 60 of those.
    out.clone->set_time(seed.next_time() + 3600);
    // Made after the clone, so the clone lacks them. They change a.txt while the local ones change
    // b.txt, so the two sides do not conflict.
    for (int i = 0; i < behind; ++i) {
        seed.write("a.txt", fmt::format("upstream {}\n", i));
        seed.commit(fmt::format("upstream {}", i));
    }
    if (behind) seed.git({"push", "-q", "origin", "main"});
    for (int i = 0; i < ahead; ++i) {
        out.clone->write("b.txt", fmt::format("local {}\n", i));
        out.clone->commit(fmt::format("local {}", i));
    }
    // Updates origin/main in the clone; without it the clone would still count 0 behind.
    out.clone->git({"fetch", "-q", "origin"});
}

// Ends on main in the middle of the merge. Both commits take in the whole working tree, so changes
// left uncommitted before the call land on "side".
void make_conflict(Repo& r, const std::string& file) {
    r.git({"checkout", "-q", "-b", "side"});
    r.write(file, "side\n");
    r.commit("side");
    r.git({"checkout", "-q", "main"});
    r.write(file, "main\n");
    r.commit("main");
    r.try_git({"merge", "side"});  // fails: that is the point
}

git::RepoPaths paths_of(const Repo& r) { return {r.dir(), r.dir() / ".git", r.dir() / ".git"}; }

std::string nul_records(std::initializer_list<std::string_view> records) {
    std::string s;
    for (auto r : records) {
        s.append(r);
        s.push_back('\0');
    }
    return s;
}

// The flag, and not a test for empty text, decides on the separator, so an empty first value keeps
// its place: "" and "b" give 0x1f and then b.
std::string fields(std::initializer_list<std::string_view> values) {
    std::string s;
    bool first = true;
    for (auto v : values) {
        if (!first) s += '\x1f';
        first = false;
        s.append(v);
    }
    return s;
}

// Takes numbers because a hex escape in a literal swallows the hex digits after it: "\x1fb" is one
// escape, not 0x1f and a b.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace git::testing

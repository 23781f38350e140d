#pragma once
// Real git repositories in temporary folders for the tests of the git library (and of the views
// above it). Every run has a temporary HOME and XDG_CONFIG_HOME, no system configuration, a fixed
// author, and a date one minute later per commit, so hashes and orders are the same every run.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/repo.hpp"
#include "platform/process.hpp"
#include "testing/temp_dir.hpp"

namespace git::testing {

// Makes this process's environment safe for git once: temporary HOME and XDG_CONFIG_HOME,
// GIT_CONFIG_NOSYSTEM=1, no GIT_* variable of the caller's shell.
void isolate_git();

// The shared temp folder, made after isolate_git().
class TempDir : public nbtest::TempDir {
public:
    TempDir();
};

struct Author {
    std::string name = "Ada Fixture";
    std::string email = "ada@example.com";
};

class Repo {
public:
    // `git init -b main` in `dir` (created when missing); `bare` for a bare repository.
    static Repo init(const std::filesystem::path& dir, bool bare = false);
    // A repository that exists already (a clone, a worktree).
    explicit Repo(std::filesystem::path dir);

    const std::filesystem::path& dir() const { return dir_; }

    // Runs git in the folder; a failure fails the test and returns what git printed anyway.
    std::string git(const std::vector<std::string>& args);
    // Any outcome, for runs expected to fail.
    platform::Output try_git(const std::vector<std::string>& args);

    void write(const std::filesystem::path& rel, const std::string& content);
    // `git add -A` and a commit; returns the new HEAD hash.
    std::string commit(const std::string& message, const Author& author = {});
    std::string rev(const std::string& revision);
    // The Unix time the next commit gets (one minute after the last one).
    std::int64_t next_time() const { return time_; }
    void set_time(std::int64_t t) { time_ = t; }

private:
    std::filesystem::path dir_;
    std::int64_t time_ = 1700000000;
    Author author_;
};

// A bare "origin" with branches main and feature/x, and a clone of it whose main is
// `ahead` commits ahead and `behind` commits behind origin/main.
struct ClonedRepo {
    TempDir tmp;
    std::optional<Repo> origin;  // bare
    std::optional<Repo> clone;
};
void make_clone(ClonedRepo& out, int ahead, int behind);

// `file` changed one way on a branch "side" and another way on main, then "side" merged into
// main: a conflict with three index stages. `file` must be committed already.
void make_conflict(Repo& r, const std::string& file);

// The folders of a plain repository: its working tree and the ".git" inside it.
git::RepoPaths paths_of(const Repo& r);

// Each record followed by a NUL, as git's "-z" output ends them.
std::string nul_records(std::initializer_list<std::string_view> records);
// The fields joined by a 0x1f, as our "--format" strings separate them.
std::string fields(std::initializer_list<std::string_view> values);

// "a\x1fb" and the like: bytes as text.
std::string bytes(std::initializer_list<int> values);

// Reads a whole file (empty when missing).
std::string read_file(const std::filesystem::path& p);

}  // namespace git::testing

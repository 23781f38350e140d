#pragma once
// A temporary world for flight tests: a real git repository with fixed author and dates, a data
// directory with a provider key, a hive, and the fake `claude` first on PATH.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace beetest {

struct Run {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program with these arguments in `cwd`, the test's environment and no other descriptor.
Run run(const std::vector<std::string>& argv, const std::filesystem::path& cwd);

class Sandbox {
public:
    Sandbox(std::filesystem::path fake_claude, std::filesystem::path bees_program);
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path repo() const { return root_ / "repo"; }
    std::filesystem::path hive() const { return root_ / "hive"; }
    std::filesystem::path bees_home() const { return root_ / "home" / ".nuvrin-bees"; }
    std::filesystem::path claude_dir() const { return root_ / "claude"; }
    std::filesystem::path briefs() const { return root_ / "briefs"; }

    // git in the repository (or `dir`); stdout trimmed; throws on failure.
    std::string git(const std::vector<std::string>& args, std::optional<std::filesystem::path> dir = std::nullopt);
    // `bees` with these arguments, run in the repository unless told otherwise.
    Run bees(const std::vector<std::string>& args, std::optional<std::filesystem::path> cwd = std::nullopt);

    // The fake's behaviour for one bee ("nocommit", "fail", "exit=3" ...).
    void mode(const std::string& bee, const std::string& words);
    std::filesystem::path brief(const std::string& file, const std::string& text);

    // What the fake recorded for run `n` of a bee.
    int runs(const std::string& bee) const;
    std::vector<std::string> args(const std::string& bee, int n = 1) const;
    std::map<std::string, std::string> env(const std::string& bee, int n = 1) const;
    std::string cwd(const std::string& bee, int n = 1) const;
    // Descriptor number to what it points at, as the fake saw them.
    std::map<int, std::string> fds(const std::string& bee, int n = 1) const;
    int max_concurrency() const;

    void set_env(const std::string& name, std::optional<std::string> value);

    const std::filesystem::path& bees_program() const { return bees_program_; }

private:
    std::filesystem::path root_;
    std::filesystem::path bees_program_;
    std::filesystem::path old_cwd_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

#ifdef NB_SOURCE_DIR
// The sandbox with this build's fake `claude` and `bees`.
struct World : Sandbox {
    World() : Sandbox(NB_SOURCE_DIR "/bees/tests/support/fake_claude.sh", NB_BIN_DIR "/bees") {}
};
#endif

std::string read(const std::filesystem::path& p);
void write(const std::filesystem::path& p, const std::string& text);

}  // namespace beetest

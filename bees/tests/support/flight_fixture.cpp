/*
 * Builds a throwaway directory tree, points the process's environment and working directory into
 * it, and puts both back when the sandbox is destroyed. The constructor redirects the environment
 * first, because git, the key writer and every program started through run() pick up the variables
 * as they stand at that moment. A test then writes briefs and modes, flies bees, and reads the
 * files under claude_dir() through the const accessors. Environment and working directory belong
 * to the whole process, so sandboxes that overlap in time have to be destroyed in reverse order of
 * creation.
 */
#include "flight_fixture.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include "hive/keys.hpp"
#include "platform/process.hpp"

namespace beetest {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string and no error. runs() depends on that to
// answer 0 for a bee with no count file.
std::string read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void write(const fs::path& p, const std::string& text) {
    // A bare file name has no parent path, so there is no directory to create for it.
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << text;
    if (!f) throw std::runtime_error("cannot write " + p.string());
}

Run run(const std::vector<std::string>& argv, const fs::path& cwd) {
    // argv[0] is read unchecked, so argv must hold at least the program: {"git", "init"} starts
    // `git` with the single argument `init`.
    auto out = platform::run({.program = argv[0],
                              .args = std::vector<std::string>(argv.begin() + 1, argv.end()),
                              .cwd = cwd,
                              .env = platform::current_environment()});
    // Throws only when no result comes back. A program that ran and failed is reported through
    // Run::status.
    if (!out) throw std::runtime_error("cannot start " + argv[0]);
    return Run{out->status.shell_code(), std::move(out->out), std::move(out->err)};
}

Sandbox::Sandbox(fs::path fake_claude, fs::path bees_program) : bees_program_(std::move(bees_program)) {
    // mkdtemp overwrites the X's in place, so it needs a writable buffer, and tmpl holds the real
    // path afterwards.
    std::string tmpl = (fs::temp_directory_path() / "nb-flight-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    root_ = tmpl;
    old_cwd_ = fs::current_path();
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "bin");
    fs::create_directories(claude_dir() / "modes");
    fs::copy_file(fake_claude, root_ / "bin" / "claude");
    // Sets the mode outright, so the copy is executable whatever bits the source file carried.
    fs::permissions(root_ / "bin" / "claude", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);

    set_env("HOME", (root_ / "home").string());
    set_env("BEES_HOME", bees_home().string());
    set_env("BEES_HIVE", hive().string());
    set_env("FAKE_CLAUDE_DIR", claude_dir().string());
    // The sandbox's bin comes first so that `claude` resolves to the fake, while git and the shell
    // tools are still found further along.
    set_env("PATH", (root_ / "bin").string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
    // Together with the moved HOME this keeps the machine's system and user git settings out.
    // Fixed names and dates give the first commit the same hash in each sandbox.
    set_env("GIT_CONFIG_NOSYSTEM", "1");
    set_env("GIT_AUTHOR_NAME", "Test Author");
    set_env("GIT_AUTHOR_EMAIL", "author@example.com");
    set_env("GIT_COMMITTER_NAME", "Test Author");
    set_env("GIT_COMMITTER_EMAIL", "author@example.com");
    set_env("GIT_AUTHOR_DATE", "2024-01-02T03:04:05Z");
    set_env("GIT_COMMITTER_DATE", "2024-01-02T03:04:05Z");
    // An inherited GIT_DIR, as inside a git hook, would send the commands below to another
    // repository. The remaining names would let the host's claude settings reach the child
    // programs.
    for (const char* v : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "ANTHROPIC_API_KEY", "ANTHROPIC_BASE_URL",
                          "ANTHROPIC_AUTH_TOKEN", "CLAUDE_CONFIG_DIR"})
        set_env(v, std::nullopt);

    // The directory has to exist before the first git call, which uses it as its working
    // directory.
    fs::create_directories(repo());
    git({"init", "-q", "-b", "main"});
    write(repo() / "README.md", "hello\n");
    git({"add", "README.md"});
    git({"commit", "-q", "-m", "first"});
    if (auto r = hive::write_key("deepseek", "sk-test-key"); !r) throw std::runtime_error(r.error().to_string());
    fs::current_path(repo());
}

Sandbox::~Sandbox() {
    // The error_code overloads keep the destructor from throwing. The working directory moves out
    // of the tree before the tree is deleted.
    std::error_code ec;
    fs::current_path(old_cwd_, ec);
    // Undone newest first, because a variable set twice has two entries and the oldest must win.
    // If X was unset and then became 1 and 2, the entries are (none, 1): X goes back to 1, then is
    // unset.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else ::unsetenv(it->first.c_str());
    }
    fs::remove_all(root_, ec);
}

void Sandbox::set_env(const std::string& name, std::optional<std::string> value) {
    const char* old = std::getenv(name.c_str());
    // The old value is copied before setenv runs, since setenv may invalidate the pointer from
    // getenv.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
}

std::string Sandbox::git(const std::vector<std::string>& args, std::optional<fs::path> dir) {
    std::vector<std::string> argv{"git"};
    argv.insert(argv.end(), args.begin(), args.end());
    Run r = run(argv, dir.value_or(repo()));
    // Unlike bees(), which hands a failing status back for the test to check, a failing git ends
    // the test's setup here.
    if (r.status != 0) throw std::runtime_error("git failed: " + r.err);
    while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == ' ')) r.out.pop_back();
    return r.out;
}

Run Sandbox::bees(const std::vector<std::string>& args, std::optional<fs::path> cwd) {
    std::vector<std::string> argv{bees_program_.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, cwd.value_or(repo()));
}

// The file is truncated on each write, so the last call for a bee wins.
void Sandbox::mode(const std::string& bee, const std::string& words) { write(claude_dir() / "modes" / bee, words); }

fs::path Sandbox::brief(const std::string& file, const std::string& text) {
    fs::path p = briefs() / file;
    write(p, text);
    return p;
}

int Sandbox::runs(const std::string& bee) const {
    std::string n = read(claude_dir() / "runs" / (bee + ".count"));
    return n.empty() ? 0 : std::stoi(n);
}

// Splits NUL-separated fields, which lets arguments with newlines survive. The final NUL is
// optional: "a\0b\0" and "a\0b" both give {a, b}. An empty field between two NULs is kept.
static std::vector<std::string> split0(const std::string& s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t z = s.find('\0', start);
        if (z == std::string::npos) z = s.size();
        out.push_back(s.substr(start, z - start));
        start = z + 1;
    }
    return out;
}

// For bee `b`, run 2 and ".args" the path is runs/b.2.args.
static fs::path run_file(const fs::path& dir, const std::string& bee, int n, const char* ext) {
    return dir / "runs" / (bee + "." + std::to_string(n) + ext);
}

std::vector<std::string> Sandbox::args(const std::string& bee, int n) const {
    return split0(read(run_file(claude_dir(), bee, n, ".args")));
}

std::map<std::string, std::string> Sandbox::env(const std::string& bee, int n) const {
    std::map<std::string, std::string> out;
    for (const auto& e : split0(read(run_file(claude_dir(), bee, n, ".env")))) {
        // Splits at the first `=`, so `A=b=c` gives A the value `b=c`. Entries without one are
        // dropped.
        auto eq = e.find('=');
        if (eq != std::string::npos) out[e.substr(0, eq)] = e.substr(eq + 1);
    }
    return out;
}

std::string Sandbox::cwd(const std::string& bee, int n) const {
    std::string s = read(run_file(claude_dir(), bee, n, ".cwd"));
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

std::map<int, std::string> Sandbox::fds(const std::string& bee, int n) const {
    std::map<int, std::string> out;
    std::istringstream in(read(run_file(claude_dir(), bee, n, ".fds")));
    int fd;
    // After the number is read, the rest of the line still starts with the separator, which
    // substr(1) removes: "5 /dev/null" gives 5 and "/dev/null".
    std::string target;
    while (in >> fd && std::getline(in, target)) out[fd] = target.empty() ? target : target.substr(1);
    return out;
}

// The largest number in the concurrency file, or 0 when the file is missing or empty.
int Sandbox::max_concurrency() const {
    std::istringstream in(read(claude_dir() / "concurrency"));
    int best = 0, n;
    while (in >> n) best = std::max(best, n);
    return best;
}

}  // namespace beetest

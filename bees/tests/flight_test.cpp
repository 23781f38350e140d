/*
 * Flies bees against a throwaway `beetest::World`, which holds a git repository, a hive folder, a
 * bees home and a fake `claude` whose behaviour is chosen per bee name with `w.mode`. A flight
 * goes from brief to worktree to `claude` process to `meta.json` and log, and the tests look at
 * every stage: the arguments, environment and descriptors the fake recorded, the files left in the
 * hive, and the `hive::Bee` handed back. Many tests also check what a refused flight did not
 * create, since that shows in which order the steps run. Some set the process's environment or
 * working directory, which all threads of the test share.
 */
#include "bees/flight.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <string>
#include <thread>
#include <vector>

#include "hive/bee_writer.hpp"
#include "base/fs.hpp"
#include "hive/keys.hpp"
#include "support/flight_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using beetest::read;
using beetest::write;
using hive::BeeState;

TEST(BeeName, SameRuleEverywhere) {
    // A leading dot is refused but dots inside are fine, so `a..b` passes while `..` does not.
    // Letters means ASCII letters: `é` fails.
    struct Case {
        std::string name;
        bool ok;
    } cases[] = {{"a.b", true}, {"a..b", true}, {"A_1-x", true}, {"a", true},   {"", false},
                 {".a", false}, {"a b", false}, {"é", false},     {"a/b", false}, {"a\\b", false},
                 {"-", true},   {"..", false}};
    for (const auto& c : cases) {
        auto r = bees::check_bee_name(c.name);
        EXPECT_EQ(r.has_value(), c.ok) << c.name;
        if (!r) {
            EXPECT_EQ(r.error().to_string(), "bee name `" + c.name + "` must be letters, digits, `-`, `_` or `.`");
        }
    }
}

// Masks off the file type and keeps the permission, setuid, setgid and sticky bits. `st` starts
// zeroed, so a path that cannot be read gives 0, which equals no mode expected here.
unsigned nbtest_mode(const fs::path& p) {
    struct stat st{};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// Counts processes by following each `/proc/<pid>/cwd` link. Entries that are no process, or whose
// link cannot be read, give an empty path and do not match. `dir` must be absolute and free of
// links, because that is how the kernel reports the folder.
int processes_in(const fs::path& dir) {
    int n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        std::error_code ec2;
        if (fs::read_symlink(e.path() / "cwd", ec2) == dir) ++n;
    }
    return n;
}

// Every test gets its own `World`, as gtest builds a new fixture object per test; bees named `a`
// in different tests never meet.
class Fly : public ::testing::Test {
protected:
    beetest::World w;

    // Writes the brief to `<name>.md` in the world and flies it. Calling it again with the same
    // name replaces the brief, which the tests of repeated flights rely on. Passing `std::nullopt`
    // for turns leaves the limit to the configuration.
    base::Result<hive::Bee> fly(const std::string& name, const std::string& brief_text = "# Task\nDo it.\n",
                                std::optional<std::uint32_t> turns = 5, std::optional<std::string> note = {}) {
        bees::Flight f{name, w.brief(name + ".md", brief_text), note, turns};
        return bees::fly_bee(f, w.hive());
    }
};

TEST_F(Fly, RunsClaudeInItsOwnWorktreeWithTheDesignedCommandLine) {
    ::setenv("ANTHROPIC_API_KEY", "sk-must-not-leak", 1);
    // Read before the flight so it can be compared with the recorded base; the bee commits on its
    // own branch, which leaves this HEAD where it is.
    const std::string head = w.git({"rev-parse", "HEAD"});
    auto bee = fly("a");
    ::unsetenv("ANTHROPIC_API_KEY");
    ASSERT_TRUE(bee) << bee.error().to_string();

    const fs::path wt = w.repo() / ".claude" / "worktrees" / "bee-a";
    EXPECT_EQ(w.git({"rev-parse", "--abbrev-ref", "HEAD"}, wt), "bee/a");
    EXPECT_EQ(w.cwd("a"), wt.string());
    auto args = w.args("a");
    // Four arguments carry the brief and the system prompt, the six after them are fixed flags
    // with the turn limit at index 6. Later tests read `args[1]`, `args[3]` and `args[6]` by these
    // positions.
    ASSERT_EQ(args.size(), 10u);
    EXPECT_EQ(args[0], "-p");
    EXPECT_EQ(args[1], "# Task\nDo it.\n");
    EXPECT_EQ(args[2], "--append-system-prompt");
    EXPECT_EQ(args[3], std::string(bees::WORKER_PROMPT));
    EXPECT_EQ((std::vector<std::string>(args.begin() + 4, args.end())),
              (std::vector<std::string>{"--dangerously-skip-permissions", "--max-turns", "5", "--output-format",
                                        "stream-json", "--verbose"}));

    // The API key set around the flight must not reach the child, or the worker could run on the
    // caller's account instead of the configured provider. The provider's key travels in
    // `ANTHROPIC_AUTH_TOKEN`.
    auto env = w.env("a");
    EXPECT_FALSE(env.contains("ANTHROPIC_API_KEY"));
    EXPECT_EQ(env["CLAUDE_CONFIG_DIR"], (w.bees_home() / "worker-home").string());
    EXPECT_TRUE(fs::is_directory(w.bees_home() / "worker-home"));
    EXPECT_EQ(env["ANTHROPIC_BASE_URL"], hive::load_config().find("deepseek")->base_url);
    EXPECT_EQ(env["ANTHROPIC_AUTH_TOKEN"], "sk-test-key");
    for (const char* v : {"ANTHROPIC_MODEL", "ANTHROPIC_DEFAULT_OPUS_MODEL", "ANTHROPIC_DEFAULT_SONNET_MODEL",
                          "ANTHROPIC_DEFAULT_HAIKU_MODEL"})
        EXPECT_EQ(env[v], "deepseek-flash") << v;
    EXPECT_EQ(env["CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"], "1");
    EXPECT_EQ(env["BASH_DEFAULT_TIMEOUT_MS"], "600000");
    EXPECT_EQ(env["BASH_MAX_TIMEOUT_MS"], "600000");
    // Both output streams go to the log; nothing else of the flight's is inherited.
    auto fds = w.fds("a");
    EXPECT_EQ(fds[0], "/dev/null");
    EXPECT_EQ(fds[1], (w.hive() / "a" / "log.jsonl").string());
    EXPECT_EQ(fds[2], (w.hive() / "a" / "log.jsonl").string());
    // Descriptors above 2 may exist, but none may point into the world's folder or at a socket.
    // The one exception is the fake `claude` program's own file, which may be open while it runs.
    for (const auto& [fd, target] : fds) {
        if (fd <= 2 || target == w.claude_dir().parent_path() / "bin" / "claude") continue;
        EXPECT_FALSE(target.starts_with(w.root().string())) << fd << " " << target;
        EXPECT_FALSE(target.starts_with("socket:")) << fd << " " << target;
    }

    const fs::path bee_dir = w.hive() / "a";
    EXPECT_EQ(read(bee_dir / "brief.md"), "# Task\nDo it.\n");
    auto meta = hive::read_meta(bee_dir / "meta.json");
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->name, "a");
    EXPECT_EQ(meta->repo, w.repo());
    EXPECT_EQ(meta->worktree, wt);
    EXPECT_EQ(meta->branch, "bee/a");
    EXPECT_EQ(meta->base, head);
    EXPECT_EQ(meta->model, "deepseek-flash");
    EXPECT_EQ(meta->max_turns, 5u);
    EXPECT_EQ(meta->exit_code, 0);
    ASSERT_TRUE(meta->finished_at);
    // Equal times are allowed, as a quick flight can start and land within the same second.
    EXPECT_GE(*meta->finished_at, meta->started_at);
    // The recorded pid has to be that of `claude` itself, not of a process in between, since it is
    // what one would signal to stop the bee.
    EXPECT_EQ(meta->pid, static_cast<std::uint32_t>(std::stoul(read(w.claude_dir() / "runs" / "a.1.pid"))));

    EXPECT_EQ(bee->state, BeeState::Returned);
    EXPECT_EQ(bee->turns, 3u);
    EXPECT_EQ(bee->input_tokens, 31200u);
    EXPECT_EQ(bee->output_tokens, 77u);
    EXPECT_EQ(bee->tools, 1u);
    EXPECT_EQ(bee->result, "did the work of a");
    // Counts commits reachable from the bee's branch but not from the old HEAD: the one commit the
    // fake made.
    EXPECT_EQ(w.git({"rev-list", "--count", head + "..bee/a"}), "1");
}

TEST_F(Fly, GitOfTheFlightIgnoresTheCallersGitVariables) {
    // Taken before the variables below are set, so that this reading cannot be steered by them.
    const std::string head = w.git({"rev-parse", "HEAD"});
    w.mode("a", "nocommit");
    // Git obeys these three before it looks at the working directory. Passed on, they would send
    // the flight to a repository that does not exist.
    w.set_env("GIT_DIR", (w.root() / "elsewhere" / ".git").string());
    w.set_env("GIT_WORK_TREE", (w.root() / "elsewhere").string());
    w.set_env("GIT_INDEX_FILE", (w.root() / "elsewhere" / "index").string());
    auto bee = fly("a");
    ASSERT_TRUE(bee) << bee.error().to_string();
    EXPECT_EQ(bee->meta.base, head);
    EXPECT_EQ(bee->meta.repo, w.repo());
    EXPECT_TRUE(fs::is_directory(w.repo() / ".claude/worktrees/bee-a"));
}

TEST_F(Fly, TurnLimitFallsBackToTheConfiguration) {
    write(w.bees_home() / "config.json", R"({"max_turns": 12})");
    auto bee = fly("a", "brief", std::nullopt);
    ASSERT_TRUE(bee) << bee.error().to_string();
    EXPECT_EQ(w.args("a")[6], "12");
    EXPECT_EQ(bee->meta.max_turns, 12u);
}

TEST_F(Fly, SmallModelGoesToHaikuOnly) {
    // `active` picks the provider, and the key is stored under that provider's name. This provider
    // has a separate small model, so the haiku variable differs from the others; with deepseek all
    // of them are the same.
    write(w.bees_home() / "config.json", R"({"active": "zhipu"})");
    ASSERT_TRUE(hive::write_key("zhipu", "zk"));
    ASSERT_TRUE(fly("a"));
    auto env = w.env("a");
    EXPECT_EQ(env["ANTHROPIC_MODEL"], "glm-5.3");
    EXPECT_EQ(env["ANTHROPIC_DEFAULT_SONNET_MODEL"], "glm-5.3");
    EXPECT_EQ(env["ANTHROPIC_DEFAULT_HAIKU_MODEL"], "glm-5.3-flash");
    EXPECT_EQ(env["ANTHROPIC_AUTH_TOKEN"], "zk");
}

TEST_F(Fly, HouseRulesAndNote) {
    write(w.repo() / ".bees" / "rules.md", "  Keep it small.\n\n");
    auto bee = fly("a", "the brief", 5, "a note first");
    ASSERT_TRUE(bee);
    // The rules are added exactly as written, with leading spaces and trailing newlines kept. The
    // note goes in front of the brief with a blank line between, and `brief.md` stores the joined
    // text that `claude` was given.
    EXPECT_EQ(w.args("a")[3], std::string(bees::WORKER_PROMPT) + "\n\n# House rules\n  Keep it small.\n\n");
    EXPECT_EQ(w.args("a")[1], "a note first\n\nthe brief");
    EXPECT_EQ(read(w.hive() / "a" / "brief.md"), "a note first\n\nthe brief");

    // A file of nothing but white space counts as no rules, so not even the heading is added.
    write(w.repo() / ".bees" / "rules.md", "\n  \n\t\n");
    ASSERT_TRUE(fly("b"));
    EXPECT_EQ(w.args("b")[3], std::string(bees::WORKER_PROMPT));
}

TEST_F(Fly, ARulesFileThatLeadsOutOfTheRepositoryIsLeftOutWithAWarning) {
    write(w.root() / "secret.txt", "the secret\n");
    write(w.repo() / "docs" / "rules.txt", "Rules kept in docs.\n");
    // The lambdas below capture this path by reference and put something different there for each
    // case.
    const fs::path rules = w.repo() / ".bees" / "rules.md";
    // A bad rules file never stops the flight; it only costs the rules and prints a warning.
    // Reading `/dev/zero` would never end and opening a FIFO without a writer would block, so both
    // must be recognised before any reading. A link is not refused as such: the `inside` case
    // points into the repository and its rules are used.
    struct Case {
        std::string name;
        std::function<void()> make;
        std::string rules;    // what reaches the system prompt
        std::string warning;  // a part of the warning, empty for none
    } cases[] = {
        {"zero", [&] { fs::create_symlink("/dev/zero", rules); }, "", "outside"},
        {"beside", [&] { fs::create_symlink("../../secret.txt", rules); }, "", "outside"},
        {"environ", [&] { fs::create_symlink("/proc/self/environ", rules); }, "", "outside"},
        {"folder", [&] {
             // Here the folder is the link and `rules.md` within it is a plain file, so looking at
             // the last path component alone would not notice that it lies outside.
             fs::remove_all(rules.parent_path());
             fs::create_symlink(w.root(), rules.parent_path());
             write(w.root() / "rules.md", "from beside the repository\n");
         }, "", "outside"},
        {"fifo", [&] { ::mkfifo(rules.c_str(), 0600); }, "", "not a regular file"},
        {"large", [&] { write(rules, std::string(200000, 'x')); }, "", "larger than"},
        {"binary", [&] { write(rules, "\xff\xfe rules"); }, "", "not UTF-8"},
        {"inside", [&] { fs::create_symlink("../docs/rules.txt", rules); }, "Rules kept in docs.\n", ""},
        {"none", [] {}, "", ""},
    };
    for (const auto& c : cases) {
        // `remove_all` deletes a link and not what it points at. This matters after the `folder`
        // case, where `.bees` leads to the world's root.
        fs::remove_all(rules.parent_path());
        fs::create_directories(rules.parent_path());
        c.make();
        ::testing::internal::CaptureStderr();
        auto bee = fly(c.name);
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(bee) << c.name << ": " << bee.error().to_string();
        const std::string expected =
            std::string(bees::WORKER_PROMPT) + (c.rules.empty() ? "" : "\n\n# House rules\n" + c.rules);
        EXPECT_EQ(w.args(c.name)[3], expected) << c.name;
        if (c.warning.empty()) {
            EXPECT_EQ(err, "") << c.name;
        } else {
            // The warning names the path inside the repository, not the target of the link.
            EXPECT_NE(err.find("house rules left out: " + rules.string()), std::string::npos) << c.name << ": " << err;
            EXPECT_NE(err.find(c.warning), std::string::npos) << c.name << ": " << err;
        }
    }
    // Plain `remove` is enough, as the last case leaves the folder empty.
    fs::remove(rules.parent_path());
}

TEST_F(Fly, SecondFlightReusesTheWorktreeWithANewBase) {
    w.mode("a", "nocommit");
    ASSERT_TRUE(fly("a"));
    // Moves the repository's HEAD on, so that the base of the second flight can be told from that
    // of the first.
    write(w.repo() / "other.txt", "x");
    w.git({"add", "other.txt"});
    w.git({"commit", "-q", "-m", "moved on"});
    const std::string head = w.git({"rev-parse", "HEAD"});
    w.mode("a", "");
    auto bee = fly("a", "again");
    ASSERT_TRUE(bee) << bee.error().to_string();
    // The base is recorded anew for each flight, even though the worktree and its branch are kept.
    EXPECT_EQ(bee->meta.base, head);
    // The half-finished file of the first run is still there for the second.
    EXPECT_EQ(read(w.repo() / ".claude/worktrees/bee-a/bee_a.txt"), "work of a, run 2\n");
    EXPECT_EQ(w.runs("a"), 2);
    EXPECT_EQ(read(w.hive() / "a" / "brief.md"), "again");
}

TEST_F(Fly, ExistingBranchIsCheckedOutWithoutMakingANewOne) {
    // The branch is made before the next commit, so its tip lacks `later.txt`. If the flight reset
    // or recreated the branch from HEAD, the file would turn up in the worktree.
    w.git({"branch", "bee/a"});
    write(w.repo() / "later.txt", "x");
    w.git({"add", "later.txt"});
    w.git({"commit", "-q", "-m", "later"});
    auto bee = fly("a");
    ASSERT_TRUE(bee) << bee.error().to_string();
    EXPECT_FALSE(fs::exists(w.repo() / ".claude/worktrees/bee-a/later.txt"));
}

TEST_F(Fly, ForeignFolderAtTheWorktreePathIsRefused) {
    // Even an empty folder is refused when git does not know it as a worktree. The refusal comes
    // before the hive folder is made and before `claude` starts.
    fs::create_directories(w.repo() / ".claude/worktrees/bee-a");
    auto bee = fly("a");
    ASSERT_FALSE(bee);
    EXPECT_EQ(bee.error().to_string(),
              (w.repo() / ".claude/worktrees/bee-a").string() + " exists but is not a worktree of " + w.repo().string());
    EXPECT_EQ(w.runs("a"), 0);
    EXPECT_FALSE(fs::exists(w.hive() / "a"));
}

TEST_F(Fly, AWorktreePlaceThatLeadsOutOfTheRepositoryIsRefused) {
    const fs::path outside = w.root() / "outside";
    struct Case {
        std::string link;    // under the repository
        std::string target;  // what it points at
        std::string error;
    } cases[] = {
        {".claude", "../outside", (w.repo() / ".claude").string() + " is a link"},
        {".claude/worktrees", "../../outside", (w.repo() / ".claude/worktrees").string() + " is a link"},
        {".claude/worktrees/bee-a", "../../../outside", "outside the repository"},
    };
    for (const auto& c : cases) {
        // The refused flight must leave nothing behind, but both places are still rebuilt for each
        // case so that one link cannot influence the next.
        fs::remove_all(w.repo() / ".claude");
        fs::remove_all(outside);
        fs::create_directories(outside);
        fs::create_directories((w.repo() / c.link).parent_path());
        fs::create_symlink(c.target, w.repo() / c.link);
        auto bee = fly("a");
        ASSERT_FALSE(bee) << c.link;
        EXPECT_NE(bee.error().to_string().find(c.error), std::string::npos) << bee.error().to_string();
        // An empty target shows that nothing was created through the link before the refusal.
        EXPECT_TRUE(fs::is_empty(outside)) << c.link;
        EXPECT_EQ(w.runs("a"), 0) << c.link;
        EXPECT_NE(w.git({"branch", "--list", "bee/a"}), "* bee/a");
    }
    fs::remove_all(w.repo() / ".claude");
}

TEST_F(Fly, TheWorktreesAreExcludedFromTheRepositorysStatusOnce) {
    const fs::path exclude = w.repo() / ".git" / "info" / "exclude";
    // The last line lacks its newline on purpose. Appending without adding one would produce the
    // single pattern `*.o.claude/worktrees/` and break both rules.
    write(exclude, "# mine\n*.o");
    ASSERT_TRUE(fly("a"));
    EXPECT_EQ(read(exclude), "# mine\n*.o\n.claude/worktrees/\n");
    EXPECT_EQ(w.git({"status", "--porcelain", "--untracked-files=all"}), "");
    // Flown again, from inside a worktree, or by many bees at once: still one line.
    ASSERT_TRUE(fly("a"));
    // A linked worktree shares `info/exclude` with its repository, so these eight calls all work
    // on the same file. Looking for the line and adding it must happen as one step, or two threads
    // could both find it absent and both append.
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] { EXPECT_TRUE(bees::exclude_worktrees(w.repo() / ".claude/worktrees/bee-a")); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(read(exclude), "# mine\n*.o\n.claude/worktrees/\n");
    EXPECT_EQ(w.git({"ls-files"}).find(".claude"), std::string::npos);

    // A link there is never written through; the flight goes on.
    write(w.root() / "elsewhere.txt", "kept\n");
    fs::remove(exclude);
    // Writing through this link would change a file outside the repository. The exclusion is only
    // a convenience, so the flight warns and carries on.
    fs::create_symlink(w.root() / "elsewhere.txt", exclude);
    ::testing::internal::CaptureStderr();
    auto bee = fly("b");
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(bee) << bee.error().to_string();
    EXPECT_NE(err.find("not excluded from git status: " + exclude.string()), std::string::npos) << err;
    EXPECT_EQ(read(w.root() / "elsewhere.txt"), "kept\n");
}

TEST_F(Fly, WorktreesAddedFromManyThreadsAtOnceAllSucceed) {
    // A swarm's bees add their worktrees at the same moment; git fails an add that reads another
    // add's half-written admin folder.
    std::vector<std::thread> threads;
    // One slot per thread, sized before any thread starts, so each writes its own string without a
    // lock; they are read after the joins.
    std::vector<std::string> errors(12);
    for (std::size_t i = 0; i < errors.size(); ++i)
        threads.emplace_back([&, i] {
            const std::string name = "t" + std::to_string(i);
            auto r = bees::add_worktree(w.repo(), w.repo() / ".claude/worktrees" / ("bee-" + name), "bee/" + name);
            if (!r) errors[i] = r.error().to_string();
        });
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < errors.size(); ++i) {
        EXPECT_EQ(errors[i], "") << i;
        // In a linked worktree `.git` is a file pointing at the admin folder, not a directory,
        // hence the check for existence only.
        EXPECT_TRUE(fs::exists(w.repo() / ".claude/worktrees" / ("bee-t" + std::to_string(i)) / ".git")) << i;
    }
}

// A flight succeeds as a call however `claude` ends. The state does not follow the exit code:
// status 3 still gives Returned, while `fail` with status 1 gives Lost. Death by signal is stored
// as 128 plus the signal number, so SIGKILL becomes 137.
TEST_F(Fly, ExitStatusIsRecordedNotJudged) {
    struct Case {
        std::string mode;
        int exit_code;
        BeeState state;
    } cases[] = {
        {"exit=3", 3, BeeState::Returned},
        {"fail", 1, BeeState::Lost},
        {"signal=9", 128 + SIGKILL, BeeState::Lost},
        {"garbage exit=0", 0, BeeState::Returned},
    };
    int i = 0;
    for (const auto& c : cases) {
        std::string name = "b" + std::to_string(i++);
        w.mode(name, c.mode);
        auto bee = fly(name);
        ASSERT_TRUE(bee) << c.mode << ": " << bee.error().to_string();
        EXPECT_EQ(bee->meta.exit_code, c.exit_code) << c.mode;
        EXPECT_EQ(bee->state, c.state) << c.mode;
    }
    // `b3` is the fourth case, `garbage`. The line that is not JSON stays in the log and does not
    // keep the bee from being Returned.
    EXPECT_NE(read(w.hive() / "b3" / "log.jsonl").find("error: something broke\n"), std::string::npos);
}

TEST_F(Fly, FailuresStopTheFlightWithTheirMessages) {
    // Not in a repository: nothing is made.
    fs::create_directories(w.root() / "plain");
    // The repository is found from the process's working directory, so the test steps out of it
    // here and must step back before the next case.
    fs::current_path(w.root() / "plain");
    auto r = fly("a");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().to_string().starts_with("not inside a git repository: git rev-parse --path-format=absolute "
                                                  "--git-common-dir: fatal: not a git repository"))
        << r.error().to_string();
    EXPECT_FALSE(fs::exists(w.hive() / "a"));
    fs::current_path(w.repo());

    bees::Flight missing{"a", w.root() / "nope.md", {}, 5};
    r = bees::fly_bee(missing, w.hive());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(),
              "cannot read brief " + (w.root() / "nope.md").string() + ": No such file or directory (os error 2)");

    r = fly("a", "bad \xff utf8");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "cannot read brief " + (w.briefs() / "a.md").string() +
                                         ": stream did not contain valid UTF-8");

    // 128 * 1024 is 131072 bytes. Linux limits a single argument to that size including its
    // closing NUL, which leaves 131071 for the text.
    r = fly("a", std::string(128 * 1024, 'x'));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "the brief is 131072 bytes; a command-line argument holds at most 131071");

    r = fly("bad name");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "bee name `bad name` must be letters, digits, `-`, `_` or `.`");

    // The message is left open here; what counts is that the provider is settled before the
    // worktree is added. The setting stays in place, so this case has to come last.
    write(w.bees_home() / "config.json", R"({"active": "moonshot"})");
    r = fly("a");
    ASSERT_FALSE(r);
    EXPECT_FALSE(fs::exists(w.repo() / ".claude/worktrees/bee-a"));
}

TEST_F(Fly, WithoutGitNothingIsMade) {
    // Git is needed first, to find the repository, so its absence ends the flight before anything
    // is written.
    w.set_env("PATH", (w.root() / "bin").string());  // the fake claude alone
    auto r = fly("a");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(),
              "not inside a git repository: cannot run git: No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(w.hive() / "a"));
    EXPECT_FALSE(fs::exists(w.repo() / ".claude"));
}

TEST_F(Fly, MissingClaudeLeavesTheFolderButNoRecord) {
    // This path must still offer git but no `claude`. The worktree, brief and log are made before
    // the start, while `meta.json` is written only once there is a process to record, so its
    // absence means that nothing ever ran.
    w.set_env("PATH", "/usr/bin:/bin");
    auto r = fly("a");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(),
              "cannot start `claude`; install Claude Code and put it on PATH: No such file or directory (os error 2)");
    EXPECT_TRUE(fs::is_directory(w.repo() / ".claude/worktrees/bee-a"));
    EXPECT_EQ(read(w.hive() / "a" / "brief.md"), "# Task\nDo it.\n");
    EXPECT_TRUE(fs::exists(w.hive() / "a" / "log.jsonl"));
    EXPECT_FALSE(fs::exists(w.hive() / "a" / "meta.json"));
}

TEST_F(Fly, FailedFirstRecordStopsTheRun) {
    w.mode("a", "hang");
    // A folder in the place of the temporary file makes opening it for writing fail. By then
    // `claude` is already running, since the record carries its pid, so the flight has to stop it
    // before giving up.
    fs::create_directories(w.hive() / "a" / ".meta.json.tmp");  // the record cannot be written
    auto r = fly("a");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "Is a directory (os error 21)");
    // Stopped and reaped: no process is left working in the bee's worktree.
    EXPECT_EQ(processes_in(w.repo() / ".claude/worktrees/bee-a"), 0);
    EXPECT_FALSE(fs::exists(w.hive() / "a" / "meta.json"));
}

// Builds the `Bee` and its git state by hand, without a flight, so that every figure in the report
// is known beforehand.
TEST_F(Fly, ReportShowsFiguresCommitsDiffAndLeftovers) {
    const std::string base = w.git({"rev-parse", "HEAD"});
    w.git({"checkout", "-q", "-b", "bee/r"});
    for (int i = 0; i < 40; ++i) write(w.repo() / ("f" + std::to_string(i) + ".txt"), "x\n");
    w.git({"add", "."});
    w.git({"commit", "-q", "-m", "forty files"});
    // Git refuses to check out one branch in two worktrees, so the main one has to leave `bee/r`
    // before the next is added.
    w.git({"checkout", "-q", "main"});
    w.git({"worktree", "add", "-q", (w.root() / "wt").string(), "bee/r"});
    // Twenty untracked files, of which the report lists eight. Git sorts by name, so `u10` to
    // `u15` follow `u1` and `u2` is not reached.
    for (int i = 0; i < 20; ++i) write(w.root() / "wt" / ("u" + std::to_string(i)), "u");

    hive::Bee bee;
    bee.meta.name = "r";
    bee.meta.repo = w.repo();
    bee.meta.worktree = w.root() / "wt";
    bee.meta.branch = "bee/r";
    bee.meta.base = base;
    bee.meta.started_at = 100;
    bee.meta.finished_at = 142;
    bee.state = BeeState::Returned;
    bee.turns = 7;
    bee.input_tokens = 1000;
    bee.output_tokens = 20;
    bee.tools = 4;
    // This is 3000 characters in 3001 bytes; the report keeps the first 1500, and the two-byte `é`
    // falls away with the rest.
    bee.result = std::string(2999, 'r') + "é";
    std::string report = bees::flight_report(bee);

    std::string sha = w.git({"rev-parse", "--short", "bee/r"});
    std::string stat = w.git({"diff", "--stat", base + "...bee/r"});
    std::vector<std::string> stat_lines;
    for (std::size_t s = 0, e; s < stat.size(); s = e + 1) {
        e = stat.find('\n', s);
        if (e == std::string::npos) e = stat.size();
        stat_lines.push_back(stat.substr(s, e - s));
    }
    std::string last12;
    // Forty files give forty stat lines and a summary. The last twelve are therefore eleven files
    // and the summary. With fewer than twelve lines the subtraction would wrap around.
    for (std::size_t i = stat_lines.size() - 12; i < stat_lines.size(); ++i) last12 += stat_lines[i] + "\n";
    std::string want = "r · returned · turns 7 · 42s · in 1000 out 20 · tools 4\n" + std::string(1500, 'r') + "\n" +
                       sha + " forty files\n" + last12 + "uncommitted in worktree:\n?? u0\n?? u1\n?? u10\n?? u11\n?? u12\n?? u13\n?? u14\n?? u15\n";
    EXPECT_EQ(report, want);

    // Failed git commands print nothing of theirs.
    bee.meta.repo = w.root() / "gone";
    bee.meta.worktree = w.root() / "gone";
    bee.result.reset();
    // Without a result and with git failing, only the headline is left: no empty sections and no
    // error text.
    EXPECT_EQ(bees::flight_report(bee), "r · returned · turns 7 · 42s · in 1000 out 20 · tools 4\n");
}

}  // namespace

namespace {

TEST_F(Fly, BriefsThatAreNoTextAreRefusedBeforeAnythingIsMade) {
    ASSERT_EQ(::mkfifo((w.root() / "fifo.md").c_str(), 0600), 0);
    fs::create_directories(w.root() / "dir.md");
    // The length is given because a constructor from a plain C string would stop at the NUL. It
    // counts 10 + 1 + 11 = 22 bytes, which puts the NUL at byte 10.
    write(w.root() / "nul.md", std::string("first half\0second half", 22));
    write(w.root() / "big.md", std::string(200 * 1024, 'x'));
    struct Case {
        fs::path brief;
        std::string error;
    };
    const Case cases[] = {
        {"/dev/zero", "cannot read brief /dev/zero: not a regular file"},
        {w.root() / "fifo.md", "cannot read brief " + (w.root() / "fifo.md").string() + ": not a regular file"},
        {w.root() / "dir.md", "cannot read brief " + (w.root() / "dir.md").string() + ": not a regular file"},
        {w.root() / "nul.md",
         "cannot read brief " + (w.root() / "nul.md").string() + ": it holds a NUL byte (at byte 10); a brief is text"},
        {w.root() / "big.md", "the brief is 204800 bytes; a command-line argument holds at most 131071"},
    };
    for (const auto& c : cases) {
        // Calls `fly_bee` directly, as the fixture's `fly` would write a regular brief of its own.
        auto r = bees::fly_bee(bees::Flight{"a", c.brief, {}, 5}, w.hive());
        ASSERT_FALSE(r) << c.brief;
        EXPECT_EQ(r.error().to_string(), c.error);
    }
    EXPECT_FALSE(fs::exists(w.repo() / ".claude/worktrees/bee-a"));
    EXPECT_FALSE(fs::exists(w.hive() / "a"));
    EXPECT_EQ(w.runs("a"), 0);
}

TEST_F(Fly, ASecondFlightOfALiveNameIsRefused) {
    w.mode("a", "hang");
    // Filled by the thread and read only after the join, so it needs no lock.
    std::optional<base::Result<hive::Bee>> first;
    std::thread flying([&] { first = fly("a"); });
    // Wait for the first flight's record, which carries its claude's process id.
    std::optional<hive::Meta> meta;
    // Polls for up to 400 * 25 ms, ten seconds. Once the record can be read the first flight holds
    // the name and its `claude` hangs, so the second attempt is sure to overlap it.
    for (int i = 0; i < 400 && !(meta = hive::read_meta(w.hive() / "a" / "meta.json")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(meta && meta->pid);
    auto second = fly("a", "another brief");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().to_string(), "bee `a` is already flying in " + w.hive().string() +
                                              "; wait for it to land or give this one another name");
    EXPECT_EQ(read(w.hive() / "a" / "brief.md"), "# Task\nDo it.\n");  // the first bee's folder untouched
    EXPECT_TRUE(fly("b"));  // other names fly meanwhile
    ::kill(static_cast<pid_t>(*meta->pid), SIGKILL);
    flying.join();
    // A killed `claude` is still a completed flight with a result, as in the `signal=9` case
    // above.
    ASSERT_TRUE(first && *first) << (*first).error().to_string();
    // Landed: the name is free again.
    w.mode("a", "");
    EXPECT_TRUE(fly("a", "again"));
}

TEST_F(Fly, TheBeeFolderAndItsFilesAreTheUsersAlone) {
    ASSERT_TRUE(fly("a"));
    // The empty name stands for the hive folder itself. Comparing the whole mode also catches
    // stray setgid or sticky bits.
    for (const char* p : {"", "a"}) EXPECT_EQ(nbtest_mode(w.hive() / p), 0700u) << p;
    for (const char* f : {"brief.md", "log.jsonl", "meta.json"}) EXPECT_EQ(nbtest_mode(w.hive() / "a" / f), 0600u) << f;
}

}  // namespace

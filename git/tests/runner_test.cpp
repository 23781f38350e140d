/*
 * Tests how git is started as a child process, what it is given and how a run ends. Some tests put
 * a script named git first on PATH and compare the arguments and environment it prints; the others
 * run real git on small repositories. The environment belongs to the whole process, so changes to
 * it are tied to scopes and undone at their end. The output cap, the deadline and cancelling all
 * turn a run into an error, while a stream stopped by its own callback counts as success.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <thread>

#include "git/repo.hpp"
#include "git/runner.hpp"
#include "git/tests/support/git_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using git::testing::Repo;
using git::testing::TempDir;

// PATH set for one scope, restored after.
class PathFirst {
public:
    // Replaces the whole variable despite the name; a test that still needs the old folders has to
    // append them itself.
    explicit PathFirst(const std::string& path) {
        const char* old = std::getenv("PATH");
        // Copied into a string because setenv may make the pointer from getenv invalid. A null
        // pointer becomes an empty string, since a string can't be built from null.
        old_ = old ? old : "";
        ::setenv("PATH", path.c_str(), 1);
    }
    ~PathFirst() { ::setenv("PATH", old_.c_str(), 1); }

private:
    std::string old_;
};

// Sets a variable for one scope. The end of the scope removes it and doesn't bring back an earlier
// value, so PATH needs the class above.
class EnvSet {
public:
    EnvSet(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
    ~EnvSet() { ::unsetenv(name_); }

private:
    // Only the pointer is kept, so the name has to outlive the object; the tests pass string
    // literals.
    const char* name_;
};

void write_script(const fs::path& p, const std::string& body) {
    // The temporary stream closes at the end of this statement. The text is then on file before
    // the script is run, and a file still open for writing could not be executed.
    std::ofstream(p) << "#!/bin/sh\n" << body;
    // owner_all includes the execute bit, without which the script couldn't be started.
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// A stand-in git that shows what it was given; what it does is chosen by FAKE_GIT_MODE.
const char* kFakeGit = R"(case " $* " in *" --get-regexp "*) exit 1 ;; esac
for a in "$@"; do printf 'arg:%s\n' "$a"; done
env | grep -E '^(GIT_|LC_ALL=|FAKE_)' | sort | sed 's/^/env:/'
case "$FAKE_GIT_MODE" in
  warn) echo "warning: something odd" >&2; exit 0 ;;
  wrapped) printf '\n\n  fatal: it broke  \n\n' >&2; exit 1 ;;
  silent) exit 3 ;;
esac
exit 0
)";

TEST(Runner, CommandLineEnvironmentAndErrors) {
    TempDir tmp;
    // The script answers a --get-regexp query with exit code 1 and no output, as git config does
    // when nothing matches, so such a query doesn't disturb the output compared below.
    write_script(tmp / "git", kFakeGit);
    // The old folders stay behind the script's folder because the script itself calls env, grep,
    // sort and sed.
    PathFirst path(tmp.path().string() + ":" + std::getenv("PATH"));
    // This and the next three variables would point git at another repository, index or
    // configuration. None of them may show up in the child's environment, while GIT_AUTHOR_NAME
    // must pass through unchanged.
    EnvSet dir("GIT_DIR", "/elsewhere/.git");
    EnvSet common("GIT_COMMON_DIR", "/elsewhere/.git");
    EnvSet index("GIT_INDEX_FILE", "/elsewhere/index");
    EnvSet params("GIT_CONFIG_PARAMETERS", "'core.pager=evil'");
    EnvSet keep("GIT_AUTHOR_NAME", "kept");

    struct Case {
        const char* mode;
        std::vector<std::string> args;
        bool ok;
        std::string error;                   // when !ok
        std::vector<std::string> seen = {};  // when ok: the arguments git gets after "-C <folder>"
    };
    // Read-only runs get extra options right after the subcommand, so log with "a b" becomes log
    // --no-textconv --no-ext-diff "a b". An error reads "git", the arguments as the caller gave
    // them, a colon and the trimmed error output; with exit code 3 and no output nothing follows
    // the colon. A warning with exit code 0 is no error.
    const Case cases[] = {
        {"ok", {"log", "a b", "--", "x y"}, true, "", {"log", "--no-textconv", "--no-ext-diff", "a b", "--", "x y"}},
        {"warn", {"status"}, true, "", {"status", "--ignore-submodules=dirty"}},
        {"wrapped", {"log", "my branch", "c"}, false, "git log my branch c: fatal: it broke"},
        {"silent", {"diff", "--cached"}, false, "git diff --cached: "},
    };
    // What every read-only run sets over the repository's configuration, ordered as `env` sorts.
    const std::string config_env =
        "env:GIT_CONFIG_COUNT=5\n"
        "env:GIT_CONFIG_KEY_0=core.fsmonitor\nenv:GIT_CONFIG_KEY_1=core.hooksPath\nenv:GIT_CONFIG_KEY_2=core.pager\n"
        "env:GIT_CONFIG_KEY_3=log.showSignature\nenv:GIT_CONFIG_KEY_4=diff.submodule\nenv:GIT_CONFIG_NOSYSTEM=1\n"
        "env:GIT_CONFIG_VALUE_0=false\nenv:GIT_CONFIG_VALUE_1=/dev/null\nenv:GIT_CONFIG_VALUE_2=cat\n"
        "env:GIT_CONFIG_VALUE_3=false\nenv:GIT_CONFIG_VALUE_4=short\nenv:GIT_LITERAL_PATHSPECS=1\n"
        "env:GIT_OPTIONAL_LOCKS=0\nenv:GIT_PAGER=cat\n";
    for (const auto& c : cases) {
        // Lives for one pass of the loop, so each row starts with its own mode.
        EnvSet mode("FAKE_GIT_MODE", c.mode);
        auto out = git::run_git("/some folder", c.args);
        ASSERT_EQ(out.has_value(), c.ok) << c.mode;
        if (!c.ok) {
            EXPECT_EQ(out.error().to_string(), c.error);
            continue;
        }
        std::string want = "arg:--no-optional-locks\narg:-c\narg:core.quotepath=off\narg:-C\narg:/some folder\n";
        for (const auto& a : c.seen) want += "arg:" + a + "\n";
        // The script prints arguments first, so they are compared as a prefix; whatever follows is
        // the environment.
        EXPECT_EQ(out->substr(0, want.size()), want) << c.mode;
        std::string env = out->substr(want.size());
        // Compared as a whole, so a GIT_ variable that slips through fails the test just as a
        // missing one does.
        EXPECT_EQ(env, "env:FAKE_GIT_MODE=" + std::string(c.mode) + "\nenv:GIT_AUTHOR_NAME=kept\n" + config_env + "env:LC_ALL=C\n")
            << c.mode;
    }
    // A run the user asked for gets the arguments as given and no configuration of ours.
    EnvSet mode("FAKE_GIT_MODE", "ok");
    // With as_user the switch arguments arrive unchanged, and the pager, pathspec and numbered
    // configuration variables are absent. The locale, the lock setting and GIT_CONFIG_NOSYSTEM are
    // still set.
    git::GitLimits as_user;
    as_user.as_user = true;
    auto out = git::run_git("/some folder", {"switch", "--", "x"}, as_user);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out,
              "arg:--no-optional-locks\narg:-c\narg:core.quotepath=off\narg:-C\narg:/some folder\narg:switch\narg:--\narg:x\n"
              "env:FAKE_GIT_MODE=ok\nenv:GIT_AUTHOR_NAME=kept\nenv:GIT_CONFIG_NOSYSTEM=1\nenv:GIT_OPTIONAL_LOCKS=0\nenv:LC_ALL=C\n");
}

TEST(Runner, NoGitOnPath) {
    TempDir tmp;
    // The folder doesn't exist, so starting the process fails before git can run. The message
    // therefore begins with "spawn" and ends with the system's error.
    PathFirst path((tmp / "nothing-here").string());
    auto out = git::run_git(tmp.path(), {"status", "--porcelain=v2"});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().to_string(), "spawn git status --porcelain=v2: No such file or directory (os error 2)");
}

TEST(Runner, OnlyTheFolderDecidesTheRepository) {
    TempDir tmp;
    Repo ours = Repo::init(tmp / "ours");
    ours.write("mine.txt", "x\n");
    ours.commit("ours");
    Repo other = Repo::init(tmp / "other");
    other.write("theirs.txt", "y\n");
    other.commit("theirs");
    // Set only after both repositories are built, because building them runs git as well.
    EnvSet dir("GIT_DIR", (other.dir() / ".git").string());
    EnvSet common("GIT_COMMON_DIR", (other.dir() / ".git").string());
    EnvSet objects("GIT_OBJECT_DIRECTORY", (other.dir() / ".git/objects").string());
    EnvSet work("GIT_WORK_TREE", other.dir().string());
    auto files = git::run_git(ours.dir(), {"ls-files"});
    ASSERT_TRUE(files) << files.error().to_string();
    // Had the variables reached git, the list would show theirs.txt.
    EXPECT_EQ(*files, "mine.txt\n");
    auto paths = git::repo_paths(ours.dir());
    ASSERT_TRUE(paths);
    EXPECT_EQ(paths->top_level, fs::canonical(ours.dir()));
}

TEST(Runner, TextIsDecodedLossily) {
    // A short string is stored inside the object and would change its address when moved; a longer
    // one keeps its heap buffer, which makes the pointer check below meaningful.
    std::string valid = "a long enough caf\xc3\xa9 line\n";  // past the short-string buffer
    const char* before = valid.data();
    std::string same = git::git_text(std::move(valid));
    EXPECT_EQ(same, "a long enough caf\xc3\xa9 line\n");
    EXPECT_EQ(same.data(), before);  // moved, not copied
    // 0xff can't occur in UTF-8, and 0xc3 at the end lacks its second byte; each becomes one
    // U+FFFD, the bytes EF BF BD. The literal is split because b is a hex digit and would join the
    // escape before it.
    EXPECT_EQ(git::git_text("a\xff" "b\xc3"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    // 0xed may not be followed by 0xa0, and the other two bytes are continuations without a start,
    // so the three bytes give three replacements.
    EXPECT_EQ(git::git_text("\xed\xa0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate

    TempDir tmp;
    Repo r = Repo::init(tmp / "r");
    r.write("legacy-\xe9.txt", "x\n");  // a Latin-1 file name
    r.commit("legacy");
    // With -z the names end in NUL and are not quoted, so the raw byte 0xe9 reaches the decoder.
    auto out = git::run_git(r.dir(), {"ls-files", "-z"});
    ASSERT_TRUE(out);
    EXPECT_EQ(git::git_text(std::move(*out)), std::string("legacy-\xEF\xBF\xBD.txt") + '\0');
}

TEST(Runner, OutputCapStopsTheChild) {
    TempDir tmp;
    Repo r = Repo::init(tmp / "r");
    r.write("big.txt", std::string(100000, 'x'));
    r.commit("big");
    git::GitLimits small;
    small.out_cap = 1 << 10;
    auto out = git::run_git(r.dir(), {"show", "HEAD:big.txt"}, small);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().to_string(), "git show HEAD:big.txt: output over 1024 bytes");
    // The same command succeeds under the default limits, so the failure above came from the small
    // cap.
    EXPECT_TRUE(git::run_git(r.dir(), {"show", "HEAD:big.txt"}));
}

TEST(Runner, StoppedStreamIsSuccess) {
    TempDir tmp;
    Repo r = Repo::init(tmp / "r");
    // One MiB is more than arrives in a single chunk, so the callback can stop in the middle.
    r.write("big.txt", std::string(1 << 20, 'y'));
    r.commit("big");
    std::size_t seen = 0, calls = 0;
    auto out = git::run_git_stream(r.dir(), {"show", "HEAD:big.txt"}, [&](std::string_view chunk) {
        seen += chunk.size();
        // Returns true on the first call and false on the second; the count of exactly 2 below
        // shows that no chunk is delivered after the refusal.
        return ++calls < 2;
    });
    ASSERT_TRUE(out) << out.error().to_string();
    EXPECT_EQ(calls, 2u);
    EXPECT_LT(seen, std::size_t{1} << 20);
    // Streaming to the end gives every byte.
    seen = 0;
    ASSERT_TRUE(git::run_git_stream(r.dir(), {"show", "HEAD:big.txt"}, [&](std::string_view chunk) {
        seen += chunk.size();
        return true;
    }));
    EXPECT_EQ(seen, std::size_t{1} << 20);
    // A failed stream is still an error.
    auto bad = git::run_git_stream(r.dir(), {"show", "HEAD:nope"}, [](std::string_view) { return true; });
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().to_string().find("git show HEAD:nope: fatal:"), std::string::npos);
}

// A hook that never ends: the deadline stops git and, through its process group, the hook.
TEST(Runner, DeadlineEndsGitAndItsHooks) {
    TempDir tmp;
    Repo r = Repo::init(tmp / "r");
    r.write("a.txt", "a\n");
    r.commit("a");
    fs::path pidfile = tmp / "hook.pid";
    // The shell writes its own process id and exec then turns that same process into sleep, so the
    // file names the process that has to disappear.
    write_script(tmp / "monitor", "echo $$ > '" + pidfile.string() + "'\nexec sleep 60\n");
    r.git({"config", "core.fsmonitor", (tmp / "monitor").string()});
    git::GitLimits limits;
    limits.deadline = std::chrono::seconds(1);
    limits.as_user = true;  // a read-only run would not start the hook at all
    auto start = std::chrono::steady_clock::now();
    auto out = git::run_git(r.dir(), {"status", "--porcelain=v2"}, limits);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().to_string(), "git status --porcelain=v2: timed out after 1 s");
    // Well below the 60 seconds of the sleep, so passing means the run did not wait for the hook
    // to finish.
    EXPECT_LT(took, std::chrono::seconds(30));
    // A missing or empty file gives 0, which leads to the skip below.
    pid_t hook = std::atoi(git::testing::read_file(pidfile).c_str());
    // On a machine too loaded to start the hook within the second there is nothing left to check.
    if (hook <= 0) GTEST_SKIP() << "the hook did not start before the deadline";
    // The sleep was in git's group and is gone (a zombie reaped by init counts as gone soon).
    auto ended = [](pid_t pid) {
        std::string stat = git::testing::read_file("/proc/" + std::to_string(pid) + "/stat");
        // The command name stands in parentheses and may contain some itself, so the last one is
        // searched. In "12 (sleep) S 1" the state letter S is two characters further on.
        auto paren = stat.rfind(')');
        return stat.empty() || paren == std::string::npos || stat.substr(paren + 2, 1) == "Z";
    };
    bool gone = false;
    // Checks up to 200 times with 10 ms between, about two seconds, because the process may take a
    // moment to vanish after the run has returned.
    for (int i = 0; i < 200 && !gone; ++i) {
        gone = ended(hook);
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
}

}  // namespace

TEST(Runner, CancelledRunsStop) {
    TempDir tmp;
    Repo r = Repo::init(tmp / "r");
    // An alias that starts with "!" is run by a shell, which gives a git command lasting a minute
    // if nothing stops it.
    const std::vector<std::string> slow = {"-c", "alias.slow=!sleep 60", "slow"};
    // Already true before any run starts, so both slow runs are cancelled without a second thread.
    auto flag = std::make_shared<std::atomic<bool>>(true);
    {
        git::CancelScope scope(flag);  // what a background load gives its queries
        // No limits are passed here; the flag reaches the run through the scope alone.
        auto out = git::run_git(r.dir(), slow);
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error().to_string(), "git -c alias.slow=!sleep 60 slow: cancelled");
    }
    // The flag is still true, so this run can only succeed because the scope no longer applies.
    EXPECT_TRUE(git::run_git(r.dir(), {"status"}));  // the scope ended with its block
    git::GitLimits limits;
    // The same flag handed over directly works without a scope.
    limits.cancel = flag;
    EXPECT_FALSE(git::run_git(r.dir(), slow, limits));
}

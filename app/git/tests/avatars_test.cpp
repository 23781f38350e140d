// The avatar sources: the URL choice, the origin's slug, one CLI run against a fake `gh` (its
// arguments, each bad answer, a run past the limit), and the facepile's lookup of a people list.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "app/git/avatars.hpp"
#include "app/git/git_view.hpp"
#include "app/git/tests/support/people_repo.hpp"
#include "app/git/tests/support/pump.hpp"
#include "app/shell/settings.hpp"
#include "git/tests/support/git_fixture.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace git_ui {
namespace {

namespace fs = std::filesystem;
using testing::FakeGh;

// The SHA-256 of "ada@example.com" and of no bytes.
constexpr const char* kAdaHash = "b5fc85e55755f9e0d030a10ab4429b6b2944855f9a0d60077fe832becbc41d72";
constexpr const char* kEmptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The login and the hash are optional because they decide the route: a login makes a lookup
// needless, and the hash names the commit the CLI is asked about.
git::Person person(std::string name, std::string email, std::optional<std::string> login = std::nullopt, std::string hash = "") {
    git::Person p;
    p.name = std::move(name);
    p.email = std::move(email);
    p.github_login = std::move(login);
    p.commits = 1;
    p.newest_hash = std::move(hash);
    return p;
}

using git_ui::testing::pump;

TEST(AvatarUrl, LoginThenFoundThenGravatar) {
    const AvatarHosts hosts;
    // Keyed by e-mail. The first two cases share this address, so only the login can account for
    // their different results.
    std::map<std::string, std::string> found{{"octo@example.com", "https://avatars.githubusercontent.com/u/1?v=4&s=64"}};
    struct Case {
        const char* name;
        git::Person who;
        std::string want;
    } cases[] = {
        {"a login wins over a found URL", person("Octo", "octo@example.com", "octo-cat"), "https://github.com/octo-cat.png?size=64"},
        {"a found URL", person("Octo", "octo@example.com"), "https://avatars.githubusercontent.com/u/1?v=4&s=64"},
        {"Gravatar", person("Ada", "ada@example.com"), fmt::format("https://www.gravatar.com/avatar/{}?s=64&d=404", kAdaHash)},
        {"case and blanks do not matter", person("Ada", "  Ada@Example.COM\t"),
         fmt::format("https://www.gravatar.com/avatar/{}?s=64&d=404", kAdaHash)},
        {"the empty e-mail", person("Nobody", ""), fmt::format("https://www.gravatar.com/avatar/{}?s=64&d=404", kEmptyHash)},
        // A crafted no-reply address cannot leave the picture's path or add a query.
        {"a crafted login", person("X", "x@example.com", "../../x?y=1#z"), "https://github.com/%2E%2E%2F%2E%2E%2Fx%3Fy%3D1%23z.png?size=64"},
        {"a login of bytes", person("X", "x@example.com", "ü b"), "https://github.com/%C3%BC%20b.png?size=64"},
    };
    for (const auto& c : cases) EXPECT_EQ(avatar_url(hosts, found, c.who), c.want) << c.name;
    // The web host ends in a slash and the Gravatar host does not; both results must still have
    // exactly one slash before the path.
    AvatarHosts other{"https://gh.test/", "https://av.test/", "https://grav.test"};
    EXPECT_EQ(avatar_url(other, {}, person("Octo", "o", "octo")), "https://gh.test/octo.png?size=64");
    EXPECT_EQ(avatar_url(other, {}, person("", "")), fmt::format("https://grav.test/avatar/{}?s=64&d=404", kEmptyHash));
}

// The sources are asked for once before the settings file exists and once after, so the second
// call must read the file and not reuse the first answer.
TEST(AvatarUrl, SettingsReplaceTheHosts) {
    nbtest::TempEnv env;
    EXPECT_EQ(default_avatar_sources().hosts.gravatar, "https://www.gravatar.com");
    // `std::ofstream` creates no folders; without this the write would fail silently and the
    // checks would see the defaults.
    fs::create_directories(shell::settings_path().parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before it is read back.
    std::ofstream(shell::settings_path()) << R"({"gravatar_url": "https://grav.test", "github_web_url": "http://plain.test/"})";
    const AvatarSources s = default_avatar_sources();
    EXPECT_EQ(s.hosts.gravatar, "https://grav.test");
    EXPECT_EQ(s.hosts.github_web, "https://github.com/");  // not https: the default stays
    EXPECT_EQ(s.cli_paths, (std::vector<fs::path>{"/usr/bin/gh", "/usr/local/bin/gh"}));
}

// A slug needs the right host and exactly two segments after it. Trailing slashes and repeated
// `.git` endings are dropped, while `.` and `..` as a segment, an empty segment or a blank give no
// slug.
TEST(GithubRepoSlug, Forms) {
    struct Case {
        const char* url;
        std::optional<std::string> want;
    } cases[] = {
        {"git@github.com:team/app.git", "team/app"},
        {"https://github.com/team/app.git/", "team/app"},
        {"https://github.com/team/app.git.git", "team/app"},
        {"https://user@github.com/team/my_app-2.x", "team/my_app-2.x"},
        {"ssh://git@github.com/team/app.git", "team/app"},
        {"https://github.com/team/app/extra", std::nullopt},
        {"https://github.com/team/my app", std::nullopt},
        {"https://github.com/team/..", std::nullopt},
        {"https://github.com/../app", std::nullopt},
        {"git@github.com:./app.git", std::nullopt},
        {"https://github.com/team", std::nullopt},
        {"https://github.com//app", std::nullopt},
        {"https://gitlab.com/team/app.git", std::nullopt},
        {"git@gitlab.com:team/app.git", std::nullopt},
        {"/srv/git/app.git", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(github_repo_slug(c.url, "https://github.com/"), c.want) << c.url;
    // The accepted host comes from the second argument, and this holds for the `git@host:` form
    // too.
    EXPECT_EQ(github_repo_slug("git@gh.test:team/app.git", "https://gh.test/"), "team/app");
}

struct CliRun : ::testing::Test {
    git::testing::TempDir tmp;
    AvatarSources sources;
    // Long enough for the short scripts to answer, and short enough that the script sleeping for
    // 30 seconds is cut off soon.
    void SetUp() override { sources.cli_limit = std::chrono::milliseconds(300); }
};

TEST_F(CliRun, ArgumentsAndAnswers) {
    // Each pair is a commit hash and the shell commands that answer for it. Several bad answers
    // are wrong in one respect only: `d4` prints a good URL but exits with 1, `f6` has the
    // accepted host inside the path of another, and `b8` starts correctly but runs past 65,536
    // bytes.
    FakeGh gh(tmp / "bin", {
                               {"a1", "echo https://avatars.githubusercontent.com/u/1"},
                               {"b2", "printf 'https://avatars.githubusercontent.com/u/2?v=4\\n\\n'"},
                               {"c3", ":"},
                               {"d4", "echo https://avatars.githubusercontent.com/u/4; exit 1"},
                               {"e5", "printf 'https://avatars.githubusercontent.com/u/\\377'"},
                               {"f6", "echo https://evil.test/avatars.githubusercontent.com/u/6"},
                               {"a7", "echo ' https://avatars.githubusercontent.com/u/7 '; echo noise >&2"},
                               {"b8", "head -c 70000 /dev/zero | tr '\\0' a | sed 's|^|https://avatars.githubusercontent.com/|'"},
                           });
    struct Case {
        const char* hash;
        std::optional<std::string> want;
    } cases[] = {
        {"a1", "https://avatars.githubusercontent.com/u/1?s=64"},
        {"b2", "https://avatars.githubusercontent.com/u/2?v=4&s=64"},  // a query, then a trailing newline
        {"c3", std::nullopt},                                          // nothing
        {"d4", std::nullopt},                                          // exit 1
        {"e5", std::nullopt},                                          // not UTF-8
        {"f6", std::nullopt},                                          // another host
        {"a7", "https://avatars.githubusercontent.com/u/7?s=64"},      // blanks around, noise on standard error
        {"b8", std::nullopt},                                          // more than 64 KiB
    };
    for (const auto& c : cases) {
        const auto got = github_avatar_url(gh.path(), "team/app", c.hash, "ada@example.com", sources);
        if (!c.want) {
            EXPECT_FALSE(got) << c.hash;
            continue;
        }
        ASSERT_TRUE(got) << c.hash;
        // The address passed in comes back beside the URL, ready to serve as the key of the found
        // map.
        EXPECT_EQ(got->first, "ada@example.com");
        EXPECT_EQ(got->second, *c.want) << c.hash;
    }
    const auto runs = gh.runs();
    // One run per case: a bad answer is not tried a second time.
    ASSERT_EQ(runs.size(), std::size(cases));
    // The log ends each argument with `|`, which shows that the filter with its blanks arrives as
    // one argument. In jq, `// empty` prints nothing for a null, the answer that `c3` imitates.
    EXPECT_EQ(runs[0], "api|repos/team/app/commits/a1|--jq|.author.avatar_url // empty|");
    // A hash that is not hexadecimal runs nothing.
    for (const char* bad : {"", "a1;x", "../a1", "a1 b2", "g1"}) EXPECT_FALSE(github_avatar_url(gh.path(), "team/app", bad, "e", sources)) << bad;
    // The count has not moved, so the bad hashes were turned down before a process was started.
    EXPECT_EQ(gh.runs().size(), std::size(cases));
    // The CLI's standard input and error go to the null device.
    FakeGh streams(tmp / "streams", {}, "readlink /proc/self/fd/0 > " + (tmp / "fds").string() + "; readlink /proc/self/fd/2 >> " + (tmp / "fds").string());
    // The script writes its findings to a file and nothing to standard output, so there is no URL;
    // the file is what counts here.
    EXPECT_FALSE(github_avatar_url(streams.path(), "team/app", "ab", "e", sources));
    std::ifstream fds(tmp / "fds");
    std::string in, err;
    std::getline(fds, in);
    std::getline(fds, err);
    EXPECT_EQ(in, "/dev/null");
    EXPECT_EQ(err, "/dev/null");
    // No CLI there: no answer.
    EXPECT_FALSE(github_avatar_url(tmp / "missing-gh", "team/app", "ab", "e", sources));
}

TEST_F(CliRun, ARunPastTheLimitIsKilledAndReaped) {
    const fs::path pid = tmp / "pid";
    // `exec` makes `sleep` take over the shell's process id, so the id written to the file is that
    // of the process that has to be killed.
    FakeGh gh(tmp / "bin", {{"ab", "echo $$ > " + pid.string() + "; exec sleep 30"}});
    EXPECT_FALSE(github_avatar_url(gh.path(), "team/app", "ab", "e", sources));
    int child = 0;
    std::ifstream(pid) >> child;
    // Guards the last check: with no id read, `child` would be 0, and a missing `/proc/0` would
    // pass for a reaped process.
    ASSERT_GT(child, 0);
    // Reaped: no process, not even a zombie, holds the id.
    EXPECT_FALSE(fs::exists(fmt::format("/proc/{}", child)));
}

// A facepile over a state whose people the test sets; the folder is a real repository with a
// GitHub origin, so `origin_url` answers.
struct Lookup : ::testing::Test {
    // Members are destroyed in reverse order, so the entity handles go before `app`, and the
    // folder goes last.
    git::testing::TempDir tmp;
    std::optional<git::testing::Repo> repo;
    ui::App app;
    ui::Entity<GitState> state;
    ui::Entity<Facepile> facepile;
    std::optional<FakeGh> gh;

    // Gives each `open` call its own repository folder, since a test may call it more than once.
    int opened = 0;

    void open(std::map<std::string, std::string> answers, bool with_repo = true, bool with_cli = true) {
        repo.emplace(git::testing::Repo::init(tmp / fmt::format("repo{}", ++opened)));
        repo->git({"remote", "add", "origin", "https://github.com/team/app.git"});
        gh.emplace(tmp / "bin", answers);
        GitState s;
        s.folder = repo->dir();
        // Without this the state has a folder but no repository, the case that must run nothing.
        if (with_repo) s.repo = git::RepoPaths{repo->dir(), repo->dir() / ".git", repo->dir() / ".git"};
        state = app.insert_entity(std::move(s));
        AvatarSources sources;
        // The first path never exists, so a lookup has to move on to the second to find the fake
        // CLI.
        sources.cli_paths = {tmp / "no-gh", with_cli ? gh->path() : tmp / "no-gh-either"};
        facepile = new_facepile(app, state, sources);
    }
    // Each call makes a new list object, even from equal people; a new list starts a lookup, while
    // notifying about the same one does not.
    void publish(std::vector<git::Person> people) {
        auto p = std::make_shared<git::People>();
        p->people = std::move(people);
        p->total_commits = p->people.size();
        state.update(app, [&](GitState& s, ui::Context<GitState>& cx) {
            s.people = std::move(p);
            cx.notify();
        });
    }
    // Waits for `runs` CLI runs and then for the background to settle.
    bool wait_runs(std::size_t runs) {
        // Waits for at least `runs`, then keeps the app going for about 250 ms and asks for the
        // exact number, so a surplus run fails. For 0 the first wait ends at once and the settling
        // is the real test. The count is a total since `open`.
        if (!pump(app, [&] { return gh->runs().size() >= runs; })) return false;
        for (int i = 0; i < 50; ++i) {
            app.foreground().run_until_idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return gh->runs().size() == runs;
    }
    const std::map<std::string, std::string>& urls() { return facepile.read(app).avatar_urls; }
};

// Forty hexadecimal digits, as in a SHA-1 commit id: person 0 ends in 1 and person 12 in d.
std::string hash_of(int i) { return fmt::format("{:040x}", i + 1); }

std::vector<git::Person> thirteen() {
    std::vector<git::Person> out;
    for (int i = 0; i < 13; ++i) out.push_back(person(fmt::format("P{}", i), fmt::format("p{}@example.com", i), std::nullopt, hash_of(i)));
    return out;
}

TEST_F(Lookup, TwelveOfThirteenAreAskedOnce) {
    std::map<std::string, std::string> answers;
    // The thirteenth has an answer ready too, so its missing URL shows that it was not asked
    // about.
    for (int i = 0; i < 13; ++i) answers[hash_of(i)] = fmt::format("echo https://avatars.githubusercontent.com/u/{}", i);
    answers[hash_of(3)] = ":";  // no account linked
    open(answers);
    publish(thirteen());
    ASSERT_TRUE(wait_runs(12));
    ASSERT_TRUE(pump(app, [&] { return urls().size() == 11; }));
    EXPECT_EQ(urls().at("p0@example.com"), "https://avatars.githubusercontent.com/u/0?s=64");
    EXPECT_FALSE(urls().contains("p3@example.com"));
    EXPECT_FALSE(urls().contains("p12@example.com"));  // beyond the twelfth
    // Notifications of the same list look nothing up again.
    state.update(app, [](GitState&, ui::Context<GitState>& cx) { cx.notify(); });
    EXPECT_TRUE(wait_runs(12));
    // A new list asks only those still without a URL: p3 (p12 stays beyond the twelfth).
    publish(thirteen());
    // The total goes from 12 to 13: eleven people have a URL by now, and `p3` is the only one of
    // the first twelve without.
    ASSERT_TRUE(wait_runs(13));
    EXPECT_NE(gh->runs().back().find(hash_of(3)), std::string::npos);
}

TEST_F(Lookup, LoginsAndPeopleWithoutAHashAreSkipped) {
    open({{hash_of(0), "echo https://avatars.githubusercontent.com/u/0"}});
    auto people = thirteen();
    // Odd numbers get a login and even ones lose their hash, which leaves person 0 as the only one
    // to ask about.
    for (int i = 1; i < 13; ++i) {
        if (i % 2) people[i].github_login = fmt::format("p{}", i);
        else people[i].newest_hash.clear();
    }
    publish(people);
    ASSERT_TRUE(wait_runs(1));
    ASSERT_TRUE(pump(app, [&] { return urls().size() == 1; }));
}

TEST_F(Lookup, NoCliOrNoRepositoryRunsNothing) {
    for (bool with_repo : {false, true}) {
        // The first round has a CLI but no repository, the second a repository but no CLI.
        open({}, with_repo, !with_repo);
        publish(thirteen());
        EXPECT_TRUE(wait_runs(0)) << with_repo;
        // The list is marked as looked up although nothing ran.
        EXPECT_EQ(facepile.read(app).looked_up_people, state.read(app).people);
    }
}

TEST_F(Lookup, NoGithubOriginRunsNothing) {
    open({});
    // Must come before `publish`, which sets off the lookup that reads the origin.
    repo->git({"remote", "set-url", "origin", "https://example.com/team/app.git"});
    publish(thirteen());
    EXPECT_TRUE(wait_runs(0));
}

TEST_F(Lookup, AFacepileDroppedBeforeTheResult) {
    const fs::path go = tmp / "go";
    // The script waits for the `go` file, so its answer cannot arrive before the test lets it.
    open({{hash_of(0), "while [ ! -e " + go.string() + " ]; do sleep 0.01; done; echo https://avatars.githubusercontent.com/u/0"}});
    auto people = thirteen();
    people.resize(1);
    publish(people);
    // The run has to be under way before the facepile is dropped, or there would be no late
    // result.
    ASSERT_TRUE(pump(app, [&] { return gh->runs().size() == 1; }));
    facepile = {};
    std::ofstream(go) << "";
    // The result arrives for a facepile that is gone and is dropped.
    EXPECT_TRUE(wait_runs(1));
}

TEST(AvatarCandidates, TheFirstTwelveWithoutLoginOrUrl) {
    git::People people;
    people.people = thirteen();
    people.people[0].github_login = "p0";
    std::map<std::string, std::string> found{{"p1@example.com", "u"}};
    const auto c = avatar_candidates(people, found);
    // The limit counts places in the list, not candidates: twelve less `p0` with a login and `p1`
    // with a URL is ten, and `p12` does not move up.
    ASSERT_EQ(c.size(), 10u);
    EXPECT_EQ(c.front().email, "p2@example.com");
    EXPECT_EQ(c.front().hash, hash_of(2));
    EXPECT_EQ(c.back().email, "p11@example.com");
}

}  // namespace
}  // namespace git_ui

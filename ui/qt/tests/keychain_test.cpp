// The credential store against a real Secret Service: gnome-keyring inside its own
// dbus-run-session, with HOME and XDG_RUNTIME_DIR in a temp folder, so the user's own keyring is
// never touched. The parent tests start this same program inside that session (or with no bus at
// all); the child tests do the work there.
#include "ui/qt/keychain.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

#include <QCoreApplication>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "account/session.hpp"
#include "account/tests/support/fake_auth.hpp"
#include "base/fs.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"
#include "testing/temp_dir.hpp"

namespace ui::qt {
namespace {

// The parent tests call run_child, which starts this executable again with a gtest filter, a
// prepared environment and a mode in this variable. The child tests skip themselves unless the
// variable holds their mode, so an ordinary run of the program does not touch a keyring through
// them. In the child they drive KeychainStore directly and through AccountSession, and the parent
// judges the result by exit status and printed output. Depending on the mode, the child finds an
// unlocked keyring, a locked one or no session bus.
const char* kChildFlag = "NB_KEYRING_CHILD";

// Built on the first call, so the parent tests, which never call this, run without it. Qt keeps
// using argc and argv for the life of the application object, which is why they are static too.
QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "keychain_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

std::string self() { return platform::self_exe().value().string(); }

// The environment of a child: ours without the session bus and display, plus `extra`.
std::vector<std::string> child_env(const std::filesystem::path& home, std::vector<std::string> extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view kv(*e);
        // The names are matched with their "=", so HOME= goes but a variable such as HOMEPAGE=
        // stays. The three folder variables get new values below; the bus and display variables
        // stay unset.
        if (kv.starts_with("DBUS_SESSION_BUS_ADDRESS=") || kv.starts_with("DISPLAY=") || kv.starts_with("HOME=") ||
            kv.starts_with("XDG_RUNTIME_DIR=") || kv.starts_with("BEES_HOME=") || kv.starts_with("WAYLAND_DISPLAY="))
            continue;
        env.emplace_back(kv);
    }
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_RUNTIME_DIR=" + (home / "run").string());
    env.push_back("BEES_HOME=" + (home / "bees").string());
    for (auto& e : extra) env.push_back(std::move(e));
    return env;
}

struct ChildRun {
    nbtest::TempDir home;
    platform::Output out;
};

// How the keyring of the child's session is started.
const char* kUnlocked = "printf 'test password' | gnome-keyring-daemon --unlock --components=secrets >/dev/null && ";
// The login keyring made and unlocked, then the daemon replaced by one that has not unlocked it.
const char* kLocked =
    "printf 'test password' | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "
    "gnome-keyring-daemon --replace --components=secrets >/dev/null 2>&1 && ";

void run_child(const std::string& filter, const std::string& mode, bool with_keyring, const char* start = kUnlocked) {
    // && binds tighter than ||, so a run without a keyring goes ahead at once and one with a
    // keyring needs both programs. The skip sits in the else branch.
    if (!with_keyring || platform::find_on_path("gnome-keyring-daemon") && platform::find_on_path("dbus-run-session")) {
    } else {
        GTEST_SKIP() << "gnome-keyring-daemon or dbus-run-session is not installed (scripts/setup.sh)";
    }
    // Declared before the command runs and kept until the end of the function, so the folder
    // outlives the child.
    nbtest::TempDir home;
    // child_env points XDG_RUNTIME_DIR at this folder. It is made beforehand with access for its
    // owner only, as a runtime directory must be.
    ASSERT_EQ(::mkdir((home.path() / "run").c_str(), 0700), 0);
    platform::Command cmd;
    if (with_keyring) {
        cmd.program = "dbus-run-session";
        // The two arguments after the script become $0 and $1, so the path and filter need no
        // quoting inside it. The start commands end in &&, so if the keyring fails to start the
        // tests do not run and the status shows it. exec then replaces the shell with this
        // program, whose exit status is passed on.
        cmd.args = {"--", "sh", "-c",
                    std::string(start) + "exec \"$0\" \"$1\"",
                    self(), "--gtest_filter=" + filter};
    } else {
        cmd.program = self();
        cmd.args = {"--gtest_filter=" + filter};
    }
    cmd.env = child_env(home.path(), {std::string(kChildFlag) + "=" + mode});
    cmd.deadline = std::chrono::seconds(120);
    auto out = platform::run(cmd);
    // This only says that the command could be run. How the child ended is in the status checked
    // next.
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(out->status.success()) << out->status.text() << "\n" << out->out << "\n" << out->err;
    EXPECT_NE(out->out.find("[  PASSED  ]"), std::string::npos) << out->out;
    // A skipped test still exits with success, so a child that got the wrong mode would otherwise
    // count as a pass.
    EXPECT_EQ(out->out.find("SKIPPED"), std::string::npos) << out->out;
}

// False when the variable is unset, which is the case when the child tests are met in an ordinary
// run.
bool child(const char* mode) {
    const char* v = std::getenv(kChildFlag);
    return v && std::string_view(v) == mode;
}

// The process id keeps the names of different runs apart, while repeated calls in one process give
// the same name. Process 4321 gets "dev.nuvrin.bees.test4321.auth".
std::string test_service() { return fmt::format("dev.nuvrin.bees.test{}.auth", ::getpid()); }

// The filter matches two tests, which run one after the other in the same child and share its
// keyring and service name. Each removes its entry before it ends.
TEST(SecretService, InsideItsOwnSession) { run_child("KeychainChild.*", "keyring", true); }
TEST(SecretService, WithoutASessionBus) { run_child("KeychainNoBus.*", "nobus", false); }
TEST(SecretService, WithALockedKeyring) { run_child("KeychainLocked.*", "locked", true, kLocked); }

// The same failure is seen twice: first straight from the store, then through a session with a
// store of its own, whose kept message must equal the first.
TEST(KeychainLocked, WritesFailAndTheSessionKeepsTheMessage) {
    if (!child("locked")) GTEST_SKIP() << "runs inside a locked keyring's session";
    app();
    KeychainStore store;
    auto set = store.set(test_service(), "proj", "s");
    ASSERT_FALSE(set.has_value());
    EXPECT_EQ(set.error().kind, platform::CredentialError::Kind::Failed);
    EXPECT_NE(set.error().message.find("locked"), std::string::npos) << set.error().message;

    account::testing::FakeAuth auth;
    auto endpoints = auth.endpoints();
    endpoints.credential_service = test_service();
    auto folder = std::filesystem::path(std::getenv("BEES_HOME")) / "account";
    account::AccountSession session(folder, endpoints, std::make_shared<KeychainStore>());
    base::Json body = base::Json::object();
    body["refresh_token"] = auth.issue_refresh_token();
    // The grant is real enough to be stored: the fake server issues a refresh token, and
    // request_token trades it for the grant.
    auto profile = session.store_grant(account::request_token(endpoints, "refresh_token", body).value());
    // store_grant still returns a profile when the keyring refuses the write; the failure shows up
    // only in credential_problem.
    EXPECT_EQ(session.current_profile(), profile);  // signed in for this run
    ASSERT_TRUE(session.credential_problem().has_value());
    EXPECT_EQ(*session.credential_problem(), set.error().message);
}

TEST(KeychainChild, SetGetRemove) {
    if (!child("keyring")) GTEST_SKIP() << "runs inside the keyring session";
    app();
    KeychainStore store;
    std::string service = test_service();
    EXPECT_EQ(store.get(service, "proj").error().kind, platform::CredentialError::Kind::NotFound);
    // The value has a non-ASCII letter, so the round trip also shows that its UTF-8 bytes survive.
    ASSERT_TRUE(store.set(service, "proj", "secret-ä-1").has_value());
    EXPECT_EQ(store.get(service, "proj").value(), "secret-ä-1");
    // secret-tool gets this process's whole environment, because it needs the bus address of the
    // private session to reach the same keyring.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    auto listed = platform::run({.program = "secret-tool", .args = {"search", "--all", "server", service},
                                 .env = env, .deadline = std::chrono::seconds(30)});
    ASSERT_TRUE(listed.has_value());
    // Both output streams are searched, so the check does not depend on which one the tool prints
    // the attributes to.
    EXPECT_NE((listed->out + listed->err).find("proj"), std::string::npos) << listed->out << listed->err;
    // From a plain thread, as the session's background workers call it.
    std::string from_thread;
    // Joined at once, so from_thread is read only after the thread has ended. An error becomes
    // "failed" and shows up in the comparison.
    std::thread([&] { from_thread = store.get(service, "proj").value_or("failed"); }).join();
    EXPECT_EQ(from_thread, "secret-ä-1");
    ASSERT_TRUE(store.remove(service, "proj").has_value());
    EXPECT_EQ(store.get(service, "proj").error().kind, platform::CredentialError::Kind::NotFound);
    // Removing an entry that is already gone is reported as NotFound, not as success.
    EXPECT_EQ(store.remove(service, "proj").error().kind, platform::CredentialError::Kind::NotFound);
}

// Every byte of every file under `dir` searched for `needle`.
bool any_file_holds(const std::filesystem::path& dir, const std::string& needle) {
    // With an error code the iterator does not throw: a folder that cannot be opened gives the end
    // iterator at once, and the answer is false.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec); it != std::filesystem::end(it); it.increment(ec)) {
        if (ec || !it->is_regular_file(ec)) continue;
        // A file that cannot be read is passed over and the search goes on.
        auto bytes = base::read_file(it->path());
        if (bytes && bytes->find(needle) != std::string::npos) return true;
    }
    return false;
}

TEST(KeychainChild, ASessionSurvivesARestart) {
    if (!child("keyring")) GTEST_SKIP() << "runs inside the keyring session";
    app();
    account::testing::FakeAuth auth;
    auto endpoints = auth.endpoints();
    endpoints.credential_service = test_service();
    auto store = std::make_shared<KeychainStore>();
    auto folder = std::filesystem::path(std::getenv("BEES_HOME")) / "account";
    auto first = std::make_shared<account::AccountSession>(folder, endpoints, store);
    base::Json body = base::Json::object();
    body["refresh_token"] = auth.issue_refresh_token();
    auto grant = account::request_token(endpoints, "refresh_token", body);
    ASSERT_TRUE(grant.has_value()) << grant.error().text();
    // Copied now because the grant is moved into store_grant on the next line, and the token is
    // needed for the file search.
    std::string refresh = grant->refresh_token;
    auto profile = first->store_grant(std::move(*grant));
    EXPECT_FALSE(first->credential_problem()) << *first->credential_problem();

    // Stands for the program after a restart: it shares only the endpoints, the folder and the
    // store with the first session, so what it knows must come from there.
    auto second = std::make_shared<account::AccountSession>(folder, endpoints, store);
    EXPECT_EQ(second->load_session(), profile);
    // The refresh token may not lie in readable form in any file found. child_env places BEES_HOME
    // below HOME, so this search covers the account folder too.
    EXPECT_FALSE(any_file_holds(std::getenv("HOME"), refresh));
    EXPECT_FALSE(any_file_holds(std::getenv("BEES_HOME"), refresh));
    // Counted after load_session, so the one extra request is the one access_token makes to turn
    // the stored refresh token into an access token.
    std::size_t n = auth.token_requests();
    ASSERT_TRUE(second->access_token().has_value());
    EXPECT_EQ(auth.token_requests(), n + 1);

    second->sign_out();
    // Signing out has to delete the keyring entry itself, not just forget the profile in memory.
    EXPECT_EQ(store->get(endpoints.credential_service, endpoints.credential_account).error().kind,
              platform::CredentialError::Kind::NotFound);
}

TEST(KeychainNoBus, LoadSessionGivesNoneAndKeepsTheMessage) {
    if (!child("nobus")) GTEST_SKIP() << "runs without a session bus";
    app();
    auto folder = std::filesystem::path(std::getenv("BEES_HOME")) / "account";
    ASSERT_TRUE(base::create_dirs(folder));
    // With a profile already on disk, the empty result below cannot be put down to an empty
    // account folder.
    ASSERT_TRUE(base::write_file(folder / "profile.json", R"({"user_id":"u","name":"n"})"));
    account::AccountEndpoints endpoints;
    endpoints.credential_service = test_service();
    // No fake server fills in the endpoints here, so the account name is set by hand.
    endpoints.credential_account = "proj";
    account::AccountSession session(folder, endpoints, std::make_shared<KeychainStore>());
    EXPECT_FALSE(session.load_session());
    // The unreachable store must leave a message to show, since load_session itself returns only
    // that there is no profile.
    ASSERT_TRUE(session.credential_problem().has_value());
    EXPECT_FALSE(session.credential_problem()->empty());
    std::cout << "store said: " << *session.credential_problem() << "\n";
}

}  // namespace
}  // namespace ui::qt

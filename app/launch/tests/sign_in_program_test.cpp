// Signing in from the real nuvrin_bees under the test's display, against a fake auth service and
// hosted API on loopback TLS: "Log in", "Continue with Google", a fake browser (an `xdg-open`
// first on PATH that fetches the address with curl and follows the redirect to the callback),
// the usage upload of the fixture transcripts, a restart that stays signed in and "Log out". Once
// in its own session bus with an unlocked gnome-keyring, once with no session bus at all (the
// sign-in holds for the run only, said once on standard error). On an Xvfb of the test's own, so
// no other test moves the pointer between the move and the click; each step waits for what the
// program shows (the places of its buttons, reported by a build with test endpoints) or writes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <fmt/format.h>

#include "app/launch/tests/support/sign_in_program.hpp"
#include "base/json.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "platform/system.hpp"

namespace {
namespace fs = std::filesystem;
using launchtest::missed;
using launchtest::shell_quote;

std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

class SignInProgram : public launchtest::SignInProgramFixture {};

TEST_F(SignInProgram, InTheKeyringAndBackAfterARestart) {
    if (!platform::find_on_path("gnome-keyring-daemon") || !platform::find_on_path("dbus-run-session") ||
        !platform::find_on_path("secret-tool"))
        GTEST_SKIP() << "needs gnome-keyring, dbus-run-session and secret-tool (scripts/setup.sh)";
    const std::string search = "secret-tool search --all server " + shell_quote(service) + " 2>/dev/null | grep -c '^\\[' ; ";
    ASSERT_FALSE(display.name().empty()) << display.log();
    const std::string out =
        run_script(program_run(1, "account-log-in", sign_in_steps() + wait_usage_steps()) + "echo items1=$(" + search + ")" +
                       program_run(2, "user-button", log_out_steps()) + "echo items2=$(" + search + ")",
                   true);
    EXPECT_EQ(out.find("nowindow"), std::string::npos) << out;
    EXPECT_EQ(missed(out), "") << out;
    EXPECT_EQ(out.find("nobrowser"), std::string::npos) << out;
    EXPECT_EQ(out.find("noprofile"), std::string::npos) << out;
    EXPECT_EQ(out.find("nousage"), std::string::npos) << out;
    EXPECT_EQ(out.find("nologout"), std::string::npos) << out;
    EXPECT_NE(out.find("items1=1"), std::string::npos) << out;
    EXPECT_NE(out.find("items2=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("status=1"), std::string::npos) << out;
    EXPECT_EQ(count_of(out, "status=0"), 2u) << out;
    EXPECT_TRUE(auth.problems().empty()) << auth.problems().front();

    // One upload, with the two days of the transcripts.
    const auto posts = usage_posts();
    ASSERT_EQ(posts.size(), 1u);
    auto body = base::parse_json(posts[0].body);
    ASSERT_TRUE(body);
    std::vector<std::string> days;
    for (const auto& d : (*body)["days"]) days.push_back(d["day"].get<std::string>());
    std::sort(days.begin(), days.end());
    EXPECT_EQ(days, (std::vector<std::string>{"2026-12-20", "2026-12-21"}));
    // The log-out of the second run found the signed-in chip: the restart kept the sign-in.
    EXPECT_FALSE(fs::exists(account_dir() / "profile.json"));
    for (int r : {1, 2}) EXPECT_EQ(nbtest::read_text(err_file(r)).find("credential store"), std::string::npos) << r;
}

TEST_F(SignInProgram, WithoutASessionBusOnlyForTheRun) {
    ASSERT_FALSE(display.name().empty()) << display.log();
    const std::string out = run_script(program_run(1, "account-log-in", sign_in_steps() + wait_store_said(1, 1)) +
                                           program_run(2, "account-log-in", sign_in_steps(2) + wait_store_said(2, 2)),
                                       false);
    EXPECT_EQ(out.find("nowindow"), std::string::npos) << out;
    EXPECT_EQ(missed(out), "") << out;
    EXPECT_EQ(out.find("nobrowser"), std::string::npos) << out;
    EXPECT_EQ(out.find("noprofile"), std::string::npos) << out;
    const std::string err1 = nbtest::read_text(err_file(1));
    EXPECT_EQ(count_of(err1, "nuvrin-bees: credential store: "), 1u) << err1;
    // Started again, nobody was signed in: "Log in" was there to sign in once more.
    // There the store's failure is said once when the remembered session is looked up, once
    // more when the new sign-in cannot be kept.
    EXPECT_EQ(count_of(nbtest::read_text(err_file(2)), "nuvrin-bees: credential store: "), 2u);
    // No file under HOME holds a refresh token.
    const std::regex token("\\brt-[0-9]+\\b");
    for (auto it = fs::recursive_directory_iterator(env.root()); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_regular_file() || it->path().filename() == "drive.sh") continue;
        // The program's own installed copy of `bees` holds no session, only strings that can look like one.
        if ((it->status().permissions() & fs::perms::owner_exec) != fs::perms::none) continue;
        std::ifstream f(it->path(), std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        EXPECT_FALSE(std::regex_search(ss.str(), token)) << it->path();
    }
}

}  // namespace

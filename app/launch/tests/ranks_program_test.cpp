// The real nuvrin_bees signed out under the test's display: Ctrl+5 brings up the Ranks page, whose
// stage shows the sign-in state box with its log-in button.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/launch/tests/support/program_shell.hpp"
#include "app/launch/tests/support/sign_in_program.hpp"
#include "app/shell/state.hpp"
#include "hive/paths.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace {
namespace fs = std::filesystem;
using launchtest::missed;

class RanksProgram : public launchtest::SignInProgramFixture {
protected:
    void SetUp() override {
        more_elements = {"ranks-stage", "ranks-sign-in", "ranks-refresh"};
        SignInProgramFixture::SetUp();
        if (IsSkipped()) return;
        const fs::path project = env.root() / "proj";
        fs::create_directories(project);
        launchtest::write_terminal_shell(env.bees_home(), "/bin/sh");
        shell::State s;
        s.projects = {launchtest::project(project, {"proj-1-1"})};
        launchtest::write_state(s);
    }
};

TEST_F(RanksProgram, CtrlFiveShowsTheSignInBox) {
    ASSERT_FALSE(display.name().empty()) << display.log();
    const std::string out = run_script(
        program_run(1, "account-log-in",
                    "at ranks-stage && echo early; timeout 10 xdotool key --window $w ctrl+5; wait_for 'at ranks-stage' || echo nostage; "
                    "wait_for 'at ranks-sign-in' || echo nosignin; "
                    "grep -q '^ranks-refresh ' \"$elements\" && echo refresh; "),
        false);
    EXPECT_EQ(out.find("nowindow"), std::string::npos) << out;
    EXPECT_EQ(missed(out), "") << out;
    EXPECT_EQ(out.find("early"), std::string::npos) << out;  // the Files page first
    EXPECT_EQ(out.find("nostage"), std::string::npos) << out;
    EXPECT_EQ(out.find("nosignin"), std::string::npos) << out;
    EXPECT_EQ(out.find("refresh\n"), std::string::npos) << out;  // signed out: no refresh button
    EXPECT_NE(out.find("status=0"), std::string::npos) << out;
}

}  // namespace

// The reaper every test program links (cmake/test_reaper.cpp), seen from outside: a test that
// leaves a process running in a session of its own and then fails still has it ended.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "testing/shell.hpp"
#include "testing/temp_dir.hpp"

namespace {

// Run only by the test below, in a program of its own.
TEST(ReaperInner, LeavesASleeperAndFails) {
    const char* pid_file = std::getenv("NB_REAPER_PID_FILE");
    if (!pid_file) GTEST_SKIP() << "started by Reaper.EndsWhatAFailedTestLeftRunning";
    const std::string pid = nbtest::run("setsid sleep 300 </dev/null >/dev/null 2>&1 & echo $!");
    ASSERT_TRUE(nbtest::wait_for([&] { return std::filesystem::exists("/proc/" + pid + "/environ"); }));
    std::ofstream(pid_file) << pid;
    FAIL() << "fails with the sleeper running";
}

TEST(Reaper, EndsWhatAFailedTestLeftRunning) {
    nbtest::TempDir dir("nb-reaper");
    const auto pid_file = dir / "pid";
    const std::string out = nbtest::run(
        "NB_REAPER_PID_FILE=" + nbtest::quote(pid_file.string()) + " /proc/" + std::to_string(::getpid()) +
        "/exe --gtest_filter=ReaperInner.LeavesASleeperAndFails 2>&1; echo status $?");
    std::string pid;
    std::ifstream(pid_file) >> pid;
    ASSERT_FALSE(pid.empty()) << out;
    const bool gone = !std::filesystem::exists("/proc/" + pid + "/cmdline") ||
                      nbtest::run("cat /proc/" + pid + "/cmdline 2>/dev/null | tr '\\0' ' '").find("sleep 300") == std::string::npos;
    if (!gone) ::kill(std::stoi(pid), SIGKILL);
    EXPECT_TRUE(gone) << out;
    EXPECT_NE(out.find("ending process " + pid + " that the test left running: sleep 300"), std::string::npos) << out;
    EXPECT_NE(out.find("status 1"), std::string::npos) << out;
}

}  // namespace

// Switching an installed layout to a staged release and starting it.
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support/release_fixture.hpp"
#include "update/fetch.hpp"

namespace update {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh installed layout whose "current" link names 0.1.3, and passes
// apply_update a Ready for a folder under "staged".
class Apply : public ::testing::Test {
protected:
    // The started program inherits the environment, so BEES_HOME points into the test's own folder
    // and the default script can echo it back.
    void SetUp() override {
        old_home = std::getenv("BEES_HOME") ? std::getenv("BEES_HOME") : "";
        ::setenv("BEES_HOME", (layout.dir / "bees-home").c_str(), 1);
    }
    void TearDown() override { ::setenv("BEES_HOME", old_home.c_str(), 1); }

    // <root>/staged/<version> holding a program that writes how it was started to the marker.
    Ready stage(const std::string& version, std::string program = "") {
        const auto dir = layout.root() / "staged" / version;
        // The default program writes to a ".tmp" name and then moves it, so wait_for_marker never
        // sees a half-written marker.
        if (program.empty())
            program = fmt::format("#!/bin/sh\n{{ echo \"args:$#:$*\"; echo \"cwd:$(pwd)\"; echo \"home:$BEES_HOME\"; }} > '{}.tmp'\n"
                                  "mv '{}.tmp' '{}'\n",
                                  marker().string(), marker().string(), marker().string());
        updtest::write_file(dir / "bin/nuvrin_bees", program, 0755);
        updtest::write_file(dir / "bin/bees", "#!/bin/sh\n", 0755);
        // Sets the staged folder to 0700, the mode ensure_private_dir gives it.
        fs::permissions(layout.root() / "staged", fs::perms::owner_all);
        return Ready{version, dir};
    }
    fs::path marker() const { return layout.dir / "marker"; }
    // The program runs in a process of its own, so the marker may come after apply_update returns.
    // The wait is at most 2000 times 10 ms of sleep, 20 seconds.
    std::string wait_for_marker() {
        for (int i = 0; i < 2000 && !fs::exists(marker()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return updtest::read_file(marker());
    }
    // Returns the link's own text, unresolved, so the tests also pin that the link is relative:
    // "versions/0.1.4".
    fs::path current() const { return fs::read_symlink(layout.root() / "current"); }

    updtest::InstalledLayout layout;
    std::string old_home;
};

// Three versions are in play: 0.1.4 becomes current, 0.1.3 stays because it was running before,
// and the older 0.1.1 is pruned.
TEST_F(Apply, SwitchesStartsAndPrunes) {
    updtest::write_file(layout.root() / "versions/0.1.1/bin/nuvrin_bees", "old", 0755);
    Ready ready = stage("0.1.4");
    auto ok = apply_update(ready);
    ASSERT_TRUE(ok) << ok.error().to_string();
    EXPECT_EQ(current(), "versions/0.1.4");
    // The program gets no arguments, and it keeps the working directory and BEES_HOME of the
    // process that started it.
    EXPECT_EQ(wait_for_marker(), fmt::format("args:0:\ncwd:{}\nhome:{}\n", fs::current_path().string(),
                                             (layout.dir / "bees-home").string()));
    EXPECT_TRUE(fs::exists(layout.root() / "versions/0.1.3/bin/nuvrin_bees"));
    EXPECT_FALSE(fs::exists(layout.root() / "versions/0.1.1"));
    EXPECT_FALSE(fs::exists(ready.installer));
    std::error_code ec;
    // ".current.new" is the temporary link of the switch and must not remain after it.
    EXPECT_FALSE(fs::is_symlink(layout.root() / ".current.new", ec));
}

// The error names the staged folder and the link still points to 0.1.3, so a missing folder is
// noticed before the switch.
TEST_F(Apply, AStagedFolderDeletedBeforeTheClick) {
    Ready ready = stage("0.1.4");
    fs::remove_all(ready.installer);
    auto ok = apply_update(ready);
    ASSERT_FALSE(ok);
    EXPECT_EQ(ok.error().to_string(), "cannot start " + ready.installer.string() + ": No such file or directory (os error 2)");
    EXPECT_EQ(current(), "versions/0.1.3");
}

// The bytes are neither a script nor a binary, so the failure comes at the start itself, when the
// folder is already under "versions". All of it must be undone: the link is back on 0.1.3 and the
// release is in "staged" again, ready for another try.
TEST_F(Apply, AProgramThatCannotRunSwitchesBack) {
    Ready ready = stage("0.1.4", std::string("\x01\x02 not a program\n"));
    auto ok = apply_update(ready);
    ASSERT_FALSE(ok);
    const auto program = layout.root() / "versions/0.1.4/bin/nuvrin_bees";
    EXPECT_EQ(ok.error().to_string(), "cannot start " + program.string() + ": posix_spawn: Exec format error (os error 8)");
    EXPECT_EQ(current(), "versions/0.1.3");
    EXPECT_TRUE(fs::exists(ready.installer / "bin/nuvrin_bees"));
    EXPECT_FALSE(fs::exists(layout.root() / "versions/0.1.4"));
}

// Sets up both remains at once: a temporary link to nowhere and a "versions/0.1.4" with a stray
// file. The old folder must be replaced, not merged, so "stale" has to vanish.
TEST_F(Apply, LeftoversOfACrashOrAnEarlierTry) {
    fs::create_directory_symlink("versions/nowhere", layout.root() / ".current.new");
    updtest::write_file(layout.root() / "versions/0.1.4/stale", "x");
    Ready ready = stage("0.1.4");
    auto ok = apply_update(ready);
    ASSERT_TRUE(ok) << ok.error().to_string();
    EXPECT_EQ(current(), "versions/0.1.4");
    // The script writes inside the layout's folder, so the test lets it finish before going on.
    wait_for_marker();
    EXPECT_FALSE(fs::exists(layout.root() / "versions/0.1.4/stale"));
    EXPECT_TRUE(fs::exists(layout.root() / "versions/0.1.4/bin/nuvrin_bees"));
    std::error_code ec;
    EXPECT_FALSE(fs::is_symlink(layout.root() / ".current.new", ec));
}

// Two refusals with different reasons: a path outside "staged", and a staged name that is a
// symlink. The link leads to a valid version folder of the same user, so the test passes only if
// the link itself is examined.
TEST_F(Apply, OnlyAStagedVersionFolderOfThisUser) {
    Ready outside{"0.1.4", layout.dir / "elsewhere/0.1.4"};
    EXPECT_EQ(apply_update(outside).error().to_string(), "cannot start " + outside.installer.string() + ": not a staged release");
    Ready ready = stage("0.1.4");
    fs::remove_all(ready.installer);
    fs::create_directory_symlink(layout.root() / "versions/0.1.3", ready.installer);
    EXPECT_EQ(apply_update(ready).error().to_string(), "cannot start " + ready.installer.string() + ": not a folder of this user");
    EXPECT_EQ(current(), "versions/0.1.3");
}

}  // namespace
}  // namespace update

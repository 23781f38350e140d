/*
 * Checks refresh_copy, which brings a program file to a target path and reports whether it had to
 * copy. Each test builds its own source and target in a temporary folder, calls the function and
 * then inspects the disk: content, mode, and leftovers beside the target. The last test does this
 * while the old target is being executed.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "hive/bees_copy.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "platform/process.hpp"

namespace hive {
namespace {
namespace fs = std::filesystem;

TEST(BeesCopy, CopiesOnlyWhenMissingNotAFileOrADifferentSize) {
    nbtest::TempDir dir;
    const fs::path source = dir / "build" / "bees", target = dir / "home" / "bin" / "bees";
    fs::create_directories(source.parent_path());
    // The "old" text in the second case has the same 19 bytes in length, so a comparison by size
    // sees no difference and the target must stay.
    nbtest::write_text(source, "#!/bin/sh\necho new\n");
    ::chmod(source.c_str(), 0700);

    struct Case {
        const char* name;
        // Runs when the target's folder exists and the target itself does not, and puts in place
        // what the case is about.
        void (*prepare)(const fs::path& source, const fs::path& target);
        bool copied;
        const char* content;  // expected at the target afterwards
    };
    const Case cases[] = {
        {"missing (folder too)", [](const fs::path&, const fs::path& t) { fs::remove_all(t.parent_path()); }, true, "#!/bin/sh\necho new\n"},
        {"same size, other bytes", [](const fs::path&, const fs::path& t) { nbtest::write_text(t, "#!/bin/sh\necho old\n"); }, false,
         "#!/bin/sh\necho old\n"},
        {"other size", [](const fs::path&, const fs::path& t) { nbtest::write_text(t, "short"); }, true, "#!/bin/sh\necho new\n"},
        {"a link to the source", [](const fs::path& s, const fs::path& t) { fs::create_symlink(s, t); }, true, "#!/bin/sh\necho new\n"},
    };
    for (const Case& c : cases) {
        fs::create_directories(target.parent_path());
        // Removes a link itself, not the file it points to, so the source survives from case to
        // case.
        fs::remove(target);
        c.prepare(source, target);
        auto r = refresh_copy(source, target);
        ASSERT_TRUE(r) << c.name << ": " << r.error().to_string();
        // The returned value says whether a copy was made; leaving the target alone is a success
        // too.
        EXPECT_EQ(*r, c.copied) << c.name;
        EXPECT_FALSE(fs::is_symlink(target)) << c.name;
        EXPECT_EQ(nbtest::read_text(target), c.content) << c.name;
        if (c.copied) {
            // The source has mode 0700, so 0755 shows that the mode is set and not taken over from
            // the source.
            EXPECT_EQ(nbtest::file_mode(target), 0755u) << c.name;
        }
        // Nothing but the program in the folder: the temp sibling was renamed away.
        EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1) << c.name;
    }
    // The source itself is untouched by the link case.
    EXPECT_EQ(nbtest::read_text(source), "#!/bin/sh\necho new\n");
}

TEST(BeesCopy, AFolderInTheWayAndAMissingSourceAreErrors) {
    nbtest::TempDir dir;
    const fs::path source = dir / "bees", target = dir / "bin" / "bees";
    EXPECT_FALSE(refresh_copy(source, target));
    nbtest::write_text(source, "x");
    // A folder with something in it cannot be replaced by renaming a file over it, so the call has
    // to fail and leave the content alone.
    fs::create_directories(target / "inside");
    EXPECT_FALSE(refresh_copy(source, target));
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    // A failed attempt must not leave its temporary file beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
}

TEST(BeesCopy, ARunningProgramIsReplacedNotWritten) {
    nbtest::TempDir dir;
    const fs::path source = dir / "new-sleep", target = dir / "bin" / "bees";
    fs::create_directories(target.parent_path());
    fs::copy_file("/bin/sleep", target);
    nbtest::write_text(source, "#!/bin/sh\nexit 0\n");
    auto sleeper = platform::spawn({.program = target.string(), .args = {"5"}});
    ASSERT_TRUE(sleeper) << sleeper.error().message();
    ::usleep(100'000);  // let it start running the file
    auto r = refresh_copy(source, target);  // writing the running file in place would fail with ETXTBSY
    // Stopped and reaped before the result is asserted, since a failing ASSERT returns at once and
    // would leave the process behind.
    sleeper->kill(SIGKILL);
    (void)sleeper->wait();
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_TRUE(*r);
    EXPECT_EQ(nbtest::read_text(target), "#!/bin/sh\nexit 0\n");
}

}  // namespace
}  // namespace hive

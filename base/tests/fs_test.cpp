#include <gtest/gtest.h>

#include <sys/stat.h>

#include "base/fs.hpp"

using namespace base;
namespace fs = std::filesystem;

TEST(Fs, AtomicWriteReplacesAndLeavesNoTemp) {
    fs::path dir = fs::temp_directory_path() / ("nb-fs-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    ASSERT_TRUE(create_dirs(dir / "a" / "b"));
    fs::path f = dir / "a" / "b" / "x.json";
    ASSERT_TRUE(write_file_atomic(f, "one"));
    ASSERT_TRUE(write_file_atomic(f, "two", {.temp_name = ".x.json.tmp", .mode = 0600, .exact_mode = true}));
    EXPECT_EQ(read_file(f).value(), "two");
    struct stat st{};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(f.parent_path()), fs::directory_iterator()), 1);
    auto missing = read_file(dir / "nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
    ASSERT_TRUE(append_file(dir / "log", "a\n"));
    ASSERT_TRUE(append_file(dir / "log", "b\n"));
    EXPECT_EQ(read_file(dir / "log").value(), "a\nb\n");
    EXPECT_FALSE(write_file_atomic(dir / "no-such-dir" / "f", "x"));
    fs::remove_all(dir);
}

TEST(Fs, WriteInPlaceKeepsLinkAndMode) {
    fs::path dir = fs::temp_directory_path() / ("nb-fs-inplace-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    ASSERT_TRUE(create_dirs(dir));
    ASSERT_TRUE(write_file(dir / "target", "a long first text"));
    ::chmod((dir / "target").c_str(), 0640);
    fs::create_symlink("target", dir / "link");
    ASSERT_TRUE(write_file(dir / "link", "short"));
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(read_file(dir / "target").value(), "short");
    struct stat st{};
    ASSERT_EQ(::stat((dir / "target").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_FALSE(write_file(dir / "missing" / "f", "x"));
    fs::remove_all(dir);
}

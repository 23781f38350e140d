#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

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

TEST(Fs, ReplaceFollowsLinkChainsAndLeavesNoTemp) {
    fs::path dir = fs::temp_directory_path() / ("nb-fs-chain-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    ASSERT_TRUE(create_dirs(dir / "dotfiles"));
    ASSERT_TRUE(write_file(dir / "dotfiles" / "settings.json", "old"));
    ::chmod((dir / "dotfiles" / "settings.json").c_str(), 0604);
    fs::create_symlink("dotfiles/settings.json", dir / "mid");
    fs::create_symlink(dir / "mid", dir / "settings.json");
    auto ino = [](const fs::path& p) {
        struct stat st{};
        ::stat(p.c_str(), &st);
        return st.st_ino;
    };
    auto before = ino(dir / "dotfiles" / "settings.json");
    ASSERT_TRUE(write_file(dir / "settings.json", "new"));
    EXPECT_TRUE(fs::is_symlink(dir / "settings.json"));
    EXPECT_TRUE(fs::is_symlink(dir / "mid"));
    EXPECT_EQ(read_file(dir / "dotfiles" / "settings.json").value(), "new");
    EXPECT_NE(ino(dir / "dotfiles" / "settings.json"), before);  // a new file, renamed in whole
    struct stat st{};
    ASSERT_EQ(::stat((dir / "dotfiles" / "settings.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "dotfiles"), fs::directory_iterator()), 1);
    // A dangling link gets its target created; a loop is an error that writes nothing.
    fs::create_symlink("nowhere.json", dir / "dangling");
    ASSERT_TRUE(write_file(dir / "dangling", "made"));
    EXPECT_EQ(read_file(dir / "nowhere.json").value(), "made");
    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    EXPECT_FALSE(write_file(dir / "loop-a", "x"));
    fs::remove_all(dir);
}

TEST(Fs, RegularFileReadsRefuseWhatCouldBlockOrNeverEnd) {
    fs::path dir = fs::temp_directory_path() / ("nb-fs-regular-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    ASSERT_TRUE(create_dirs(dir));
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_TRUE(write_file(dir / "ten", "0123456789"));
    fs::create_symlink("/dev/zero", dir / "zero");
    fs::create_symlink(dir / "fifo", dir / "to-fifo");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    // 100 MB that take no disk: refused by its size, before a byte is read.
    {
        platform::Fd big(::open((dir / "big").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_TRUE(big);
        ASSERT_EQ(::ftruncate(big.get(), 100'000'000), 0);
    }
    struct Case {
        fs::path path;
        std::size_t cap;
        const char* error;  // empty: read
    };
    const Case cases[] = {
        {dir / "ten", 10, ""},
        {dir / "ten", 9, "larger than 9 bytes"},
        {dir / "big", kSmallFileLimit, "larger than 4194304 bytes"},
        {dir / "fifo", 100, "not a regular file"},
        {dir / "to-fifo", 100, "not a regular file"},
        {"/dev/zero", 100, "not a regular file"},
        {dir / "zero", 100, "not a regular file"},
        {dir, 100, "not a regular file"},
        {dir / "missing", 100, "No such file or directory (os error 2)"},
        {dir / "dangling", 100, "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        auto r = read_regular_file(c.path, c.cap);
        if (*c.error == '\0') {
            ASSERT_TRUE(r) << c.path;
            EXPECT_EQ(*r, "0123456789");
        } else {
            ASSERT_FALSE(r) << c.path;
            // Every failure names the file it concerns.
            EXPECT_EQ(r.error().to_string(), c.path.string() + ": " + c.error) << c.path;
        }
    }
    fs::remove_all(dir);
}

TEST(Fs, AFileOfAFolderIsReadOnlyWhereItsLinksStayInside) {
    fs::path top = fs::temp_directory_path() / ("nb-fs-in-" + std::to_string(::getpid()));
    fs::remove_all(top);
    const fs::path repo = top / "repo";
    fs::create_directories(repo / "docs");
    fs::create_directories(top / "beside");
    auto put = [](const fs::path& p, std::string_view text) { ASSERT_TRUE(write_file_atomic(p, text)); };
    put(repo / "docs" / "rules.md", "inside");
    put(top / "secret.txt", "secret");
    put(top / "beside" / "rules.md", "beside");
    fs::create_symlink("docs/rules.md", repo / "in-link");
    fs::create_symlink("../secret.txt", repo / "out-link");
    fs::create_symlink("/proc/self/environ", repo / "environ");
    fs::create_symlink("../beside", repo / "out-folder");
    fs::create_symlink("/dev/zero", repo / "zero");
    // A repository that is itself reached through a link still reads its own files.
    fs::create_symlink("repo", top / "repo-link");
    struct Case {
        fs::path root, path;
        const char* want;   // the text, or empty
        const char* error;  // a part of the message, or empty
    } cases[] = {
        {repo, repo / "docs" / "rules.md", "inside", ""},
        {repo, repo / "in-link", "inside", ""},
        {top / "repo-link", top / "repo-link" / "in-link", "inside", ""},
        {repo, repo / "out-link", "", "outside"},
        {repo, repo / "environ", "", "outside"},
        {repo, repo / "out-folder" / "rules.md", "", "outside"},
        {repo, repo / "zero", "", "outside"},
        {repo, repo / "missing", "", "No such file"},
        {repo, repo / "docs", "", "not a regular file"},
    };
    for (const auto& c : cases) {
        auto r = read_regular_file_in(c.root, c.path, 1000);
        if (*c.error == '\0') {
            ASSERT_TRUE(r) << c.path << ": " << r.error().to_string();
            EXPECT_EQ(*r, c.want);
        } else {
            ASSERT_FALSE(r) << c.path;
            EXPECT_TRUE(r.error().to_string().starts_with(c.path.string() + ": ")) << r.error().to_string();
            EXPECT_NE(r.error().to_string().find(c.error), std::string::npos) << r.error().to_string();
        }
    }
    EXPECT_FALSE(path_within("/a/b", "/a/bc"));
    EXPECT_TRUE(path_within("/a/b", "/a/b/c"));
    EXPECT_TRUE(path_within("/", "/x"));
    fs::remove_all(top);
}

TEST(Fs, CreateDirsWithAModeSetsOnlyTheFoldersItMakes) {
    fs::path dir = fs::temp_directory_path() / ("nb-fs-mode-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    ASSERT_TRUE(create_dirs(dir));
    ::chmod(dir.c_str(), 0755);
    ASSERT_TRUE(create_dirs(dir / "a" / "b", 0700));
    auto mode = [](const fs::path& p) {
        struct stat st{};
        ::stat(p.c_str(), &st);
        return st.st_mode & 0777;
    };
    EXPECT_EQ(mode(dir), 0755u);
    EXPECT_EQ(mode(dir / "a"), 0700u);
    EXPECT_EQ(mode(dir / "a" / "b"), 0700u);
    ASSERT_TRUE(write_file(dir / "file", "x"));
    EXPECT_FALSE(create_dirs(dir / "file" / "c", 0700));
    fs::remove_all(dir);
}

// A save by another program while the edit is made (here from inside the edit itself) is edited
// in turn, never written over; a file that changes on every round fails and keeps the last save.
TEST(Fs, EditFileRedoesTheEditOnASaveMadeMeanwhile) {
    fs::path dir = fs::temp_directory_path() / ("nb-fs-edit-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    ASSERT_TRUE(create_dirs(dir));
    const fs::path file = dir / "settings.json";
    auto save = [&](const std::string& text) {
        ASSERT_TRUE(write_file_atomic(dir / "other.tmp", text, {}));
        ASSERT_EQ(::rename((dir / "other.tmp").c_str(), file.c_str()), 0);
    };
    save("one");
    std::vector<std::string> seen;
    auto r = edit_file(file, 100, [&](const std::optional<std::string>& text) -> Result<std::optional<std::string>> {
        seen.push_back(text.value_or("<none>"));
        if (seen.size() == 1) save("two");
        return *text + "+hook";
    });
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(read_file(file).value(), "two+hook");

    int n = 0;
    r = edit_file(file, 100, [&](const std::optional<std::string>& text) -> Result<std::optional<std::string>> {
        save("save " + std::to_string(++n));
        return *text + "+hook";
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(),
              file.string() + ": the file kept changing while it was edited; it was left as another program saved it");
    EXPECT_EQ(read_file(file).value(), "save " + std::to_string(n));
    // Nothing of ours is left beside it.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"settings.json"}));
    fs::remove_all(dir);
}

// The file tree's file operations on real files: renames that never replace, the freedesktop
// trash in a home of the test's own and in a top-directory trash on a second file system, and
// removals that never leave the folder they remove.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/files.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves that the file exists.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// the next step looks at it. An existing file is truncated.
void spit(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// Gives each test a fresh folder and points XDG_DATA_HOME inside it, so the home trash used by
// move_to_trash lands in dir/data/Trash and goes away with the folder.
struct FilesTest : ::testing::Test {
    fs::path dir;
    std::string old_xdg;
    bool had_xdg = false;
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/nb-files-XXXXXX";
        dir = ::mkdtemp(tmpl);
        // The value is copied before setenv, which may invalidate the pointer from getenv. The
        // flag keeps an unset variable apart from an empty one, so that TearDown can restore
        // either.
        if (const char* x = std::getenv("XDG_DATA_HOME")) had_xdg = true, old_xdg = x;
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    }
    void TearDown() override {
        if (had_xdg) ::setenv("XDG_DATA_HOME", old_xdg.c_str(), 1);
        else ::unsetenv("XDG_DATA_HOME");
        fs::remove_all(dir);
    }
    fs::path trash() const { return dir / "data" / "Trash"; }
};

TEST_F(FilesTest, RenameNeverReplaces) {
    spit(dir / "a.txt", "a");
    spit(dir / "b.txt", "b");
    auto r = rename_no_replace(dir / "a.txt", dir / "b.txt");
    ASSERT_FALSE(r);
    // The code is checked as well as the text, so a caller can tell a taken name from other
    // failures without parsing the message.
    EXPECT_EQ(r.error().code, EEXIST);
    EXPECT_EQ(r.error().message, "File exists (os error 17)");
    EXPECT_EQ(slurp(dir / "b.txt"), "b");
    EXPECT_TRUE(rename_no_replace(dir / "a.txt", dir / "c.txt"));
    EXPECT_EQ(slurp(dir / "c.txt"), "a");
    // The rename just above took a.txt away, so here it is the source that is missing.
    auto gone = rename_no_replace(dir / "a.txt", dir / "d.txt");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message, "No such file or directory (os error 2)");
    // Onto a distinct file even of another case only: refused, both keep their bytes.
    spit(dir / "readme.md", "lower");
    // Needs a case-sensitive file system: otherwise this would overwrite readme.md and there would
    // be no second file to protect.
    spit(dir / "README.md", "upper");
    auto other = rename_onto_same_file(dir / "readme.md", dir / "README.md");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().code, EEXIST);
    EXPECT_EQ(slurp(dir / "readme.md"), "lower");
    EXPECT_EQ(slurp(dir / "README.md"), "upper");
    // A hard link is the same file (what a case-insensitive file system shows): allowed.
    fs::create_hard_link(dir / "c.txt", dir / "C.txt");
    // Only the new name is checked afterwards; the test does not say whether the old link is still
    // there.
    EXPECT_TRUE(rename_onto_same_file(dir / "c.txt", dir / "C.txt"));
    EXPECT_EQ(slurp(dir / "C.txt"), "a");
}

TEST(PercentPath, DecodingGivesBackTheEncodedBytes) {
    std::string every;
    // Covers the byte values 1 to 255. Zero is left out because a path cannot contain it, and the
    // decoder refuses it below.
    for (int c = 1; c < 256; ++c) every.push_back(static_cast<char>(c));
    EXPECT_EQ(percent_decode_path(percent_encode_path(every)), every);
    // Hex digits of both cases are accepted. The literal is split because \xffc would be read as
    // one hex escape that swallows the c.
    EXPECT_EQ(percent_decode_path("/a%2fb%FFc"), "/a/b\xff" "c");
    // Malformed or a NUL: nothing.
    const std::string_view bads[] = {"/a%", "/a%F", "/a%G1", "/a%00b", std::string_view("/a\0b", 4)};
    for (std::string_view bad : bads)
        EXPECT_FALSE(percent_decode_path(bad)) << bad;
}

TEST_F(FilesTest, TrashMovesIntoTheHomeTrashWithItsInfoFile) {
    // A space, a percent sign and a byte that is not valid UTF-8: the stored file must keep them
    // as they are, while the info file must encode them.
    const std::string name = std::string("a b%\xff") + ".txt";
    spit(dir / name, "bytes");
    ASSERT_TRUE(move_to_trash(dir / name));
    EXPECT_FALSE(fs::exists(dir / name));
    EXPECT_EQ(slurp(trash() / "files" / name), "bytes");
    const std::string info = slurp(trash() / "info" / (name + ".trashinfo"));
    const std::string encoded = percent_encode_path((dir / name).string());
    // Pins the encoding itself, since the header below is built with the same encoder and would
    // agree with it even if it left these bytes alone.
    EXPECT_NE(encoded.find("a%20b%25%FF.txt"), std::string::npos) << encoded;
    const std::string head = "[Trash Info]\nPath=" + encoded + "\nDeletionDate=";
    ASSERT_EQ(info.substr(0, head.size()), head) << info;
    const std::string date = info.substr(head.size());  // YYYY-MM-DDThh:mm:ss, local time
    // 19 characters of date and time plus the final newline. This must hold before the fixed
    // positions below are indexed.
    ASSERT_EQ(date.size(), 20u) << date;
    // Each character is a digit or one of the separators; the checks after the loop pin where some
    // of the separators stand.
    for (std::size_t i = 0; i < 19; ++i) EXPECT_TRUE(std::string("----T::").find(date[i]) != std::string::npos || std::isdigit(date[i])) << date;
    EXPECT_EQ(date[4], '-');
    EXPECT_EQ(date[10], 'T');
    EXPECT_EQ(date[13], ':');
    EXPECT_EQ(date[19], '\n');
    struct stat st {};
    ASSERT_EQ(::stat((trash() / "files").c_str(), &st), 0);
    // The trash folder is private to its owner: exactly 0700, with no bits for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A second file of the same name gets the next free name; a folder moves whole.
    spit(dir / name, "second");
    ASSERT_TRUE(move_to_trash(dir / name));
    // The number goes after the whole name, extension included, and the info file follows it:
    // x.txt becomes x.txt.2 with x.txt.2.trashinfo.
    EXPECT_EQ(slurp(trash() / "files" / (name + ".2")), "second");
    EXPECT_TRUE(fs::exists(trash() / "info" / (name + ".2.trashinfo")));
    fs::create_directories(dir / "folder" / "inner");
    spit(dir / "folder" / "inner" / "f", "x");
    ASSERT_TRUE(move_to_trash(dir / "folder"));
    EXPECT_EQ(slurp(trash() / "files" / "folder" / "inner" / "f"), "x");
    // Moving it back restores the bytes: nothing was copied.
    fs::rename(trash() / "files" / name, dir / "back.txt");
    EXPECT_EQ(slurp(dir / "back.txt"), "bytes");
    auto gone = move_to_trash(dir / "missing");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message, "No such file or directory (os error 2)");
}

TEST_F(FilesTest, TrashOnASecondFileSystemUsesItsTopDirectory) {
    struct stat shm {}, tmp {};
    // The device numbers are compared only once both stat calls have succeeded. If they are equal,
    // /dev/shm shares the file system of the test folder and the top-directory case cannot be
    // reached.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev ||
        ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "/dev/shm is not a file system of its own here";
    // The process id keeps test runs going on at the same time out of each other's folder.
    const fs::path own = fs::path("/dev/shm") / ("nb-trash-test-" + std::to_string(::getpid()));
    fs::create_directories(own);
    spit(own / "f.txt", "on shm");
    ASSERT_TRUE(move_to_trash(own / "f.txt"));
    EXPECT_FALSE(fs::exists(own / "f.txt"));
    // The top directory is the mount point: /dev/shm (or one below it).
    const fs::path top_trash = fs::path("/dev/shm") / (".Trash-" + std::to_string(::geteuid()));
    const fs::path stored = top_trash / "files" / "f.txt";
    ASSERT_TRUE(fs::exists(stored));
    EXPECT_EQ(slurp(stored), "on shm");
    const std::string info = slurp(top_trash / "info" / "f.txt.trashinfo");
    // For /dev/shm/nb-trash-test-42/f.txt the line is Path=nb-trash-test-42/f.txt, while the home
    // trash records the absolute path.
    EXPECT_NE(info.find("Path=" + own.filename().string() + "/f.txt\n"), std::string::npos) << info;  // relative to the top
    // This trash lies outside the fixture's folder, so TearDown does not clear it. A left-over
    // f.txt would make the next run's file f.txt.2 and fail the lookup above.
    fs::remove(stored);
    fs::remove(top_trash / "info" / "f.txt.trashinfo");
    fs::remove_all(own);
}

TEST_F(FilesTest, RemoveTreeRemovesLinksAsLinks) {
    // Everything under outside is only linked to from the tree being removed, so it has to survive
    // with its contents.
    fs::create_directories(dir / "outside" / "keep");
    spit(dir / "outside" / "keep" / "precious", "p");
    spit(dir / "outside" / "file", "f");
    fs::create_directories(dir / "victim" / "a" / "b");
    spit(dir / "victim" / "a" / "b" / "x", "x");
    fs::create_directory_symlink(dir / "outside" / "keep", dir / "victim" / "a" / "to-folder");
    fs::create_symlink(dir / "outside" / "file", dir / "victim" / "to-file");
    ASSERT_TRUE(remove_tree(dir / "victim"));
    // symlink_status does not follow links, so a link left behind would count as existing even if
    // its target were gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "victim")));
    EXPECT_EQ(slurp(dir / "outside" / "keep" / "precious"), "p");
    EXPECT_EQ(slurp(dir / "outside" / "file"), "f");
    // A link to a folder is removed as a link.
    fs::create_directory_symlink(dir / "outside" / "keep", dir / "link");
    ASSERT_TRUE(remove_tree(dir / "link"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
    EXPECT_TRUE(fs::exists(dir / "outside" / "keep" / "precious"));
    auto gone = remove_tree(dir / "vanished");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message, "No such file or directory (os error 2)");
    spit(dir / "single", "s");
    // A plain file is accepted as well as a folder.
    EXPECT_TRUE(remove_tree(dir / "single"));
    EXPECT_FALSE(fs::exists(dir / "single"));
}

}  // namespace
}  // namespace platform

/*
 * Runs the file helpers against real files, links, pipes and devices in a folder under the
 * system's temp directory. The folder's name holds the process id, so test processes running side
 * by side do not meet, and it is emptied first in case an earlier run left it behind. The first
 * tests cover writing, reading and creating folders. The later ones drive edit_file through a test
 * hook, called with the name of each step, which lets a test play another program saving at that
 * exact moment. They check the file's text, the error or notes returned and that no temporary file
 * stays.
 */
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
    // Counts the entries beside the file: just x.json, so neither write left its temporary behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(f.parent_path()), fs::directory_iterator()), 1);
    auto missing = read_file(dir / "nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
    ASSERT_TRUE(append_file(dir / "log", "a\n"));
    ASSERT_TRUE(append_file(dir / "log", "b\n"));
    EXPECT_EQ(read_file(dir / "log").value(), "a\nb\n");
    // The parent folder is missing, and the write must fail rather than create it.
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
    // The new text is shorter than the old on purpose: a write that failed to drop the old tail
    // would leave more than "short" behind.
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
    // The chain has two hops of different kinds: settings.json points to mid by an absolute path,
    // and mid points on by a path relative to its own folder. Both links must still be links after
    // the write.
    fs::create_symlink(dir / "mid", dir / "settings.json");
    auto ino = [](const fs::path& p) {
        struct stat st{};
        ::stat(p.c_str(), &st);
        return st.st_ino;
    };
    // The inode tells a replaced file from a rewritten one. Old and new exist side by side until
    // the rename, so they cannot share a number.
    auto before = ino(dir / "dotfiles" / "settings.json");
    ASSERT_TRUE(write_file(dir / "settings.json", "new"));
    EXPECT_TRUE(fs::is_symlink(dir / "settings.json"));
    EXPECT_TRUE(fs::is_symlink(dir / "mid"));
    EXPECT_EQ(read_file(dir / "dotfiles" / "settings.json").value(), "new");
    EXPECT_NE(ino(dir / "dotfiles" / "settings.json"), before);  // a new file, renamed in whole
    struct stat st{};
    ASSERT_EQ(::stat((dir / "dotfiles" / "settings.json").c_str(), &st), 0);
    // 0604 is unlike the 0644 a new file usually gets, so finding it here means the mode was
    // carried over from the replaced file.
    EXPECT_EQ(st.st_mode & 0777, 0604u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "dotfiles"), fs::directory_iterator()), 1);
    // A dangling link gets its target created; a loop is an error that writes nothing.
    fs::create_symlink("nowhere.json", dir / "dangling");
    ASSERT_TRUE(write_file(dir / "dangling", "made"));
    EXPECT_EQ(read_file(dir / "nowhere.json").value(), "made");
    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    // The two links point at each other, so there is no final target to write to.
    EXPECT_FALSE(write_file(dir / "loop-a", "x"));
    fs::remove_all(dir);
}

TEST(Fs, RegularFileReadsRefuseWhatCouldBlockOrNeverEnd) {
    fs::path dir = fs::temp_directory_path() / ("nb-fs-regular-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    ASSERT_TRUE(create_dirs(dir));
    // Opening a pipe for reading normally blocks until a writer comes, and there is none here. A
    // read that did not guard against this would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_TRUE(write_file(dir / "ten", "0123456789"));
    fs::create_symlink("/dev/zero", dir / "zero");
    fs::create_symlink(dir / "fifo", dir / "to-fifo");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    // 100 MB that take no disk: refused by its size, before a byte is read.
    {
        platform::Fd big(::open((dir / "big").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_TRUE(big);
        // Extends the file without writing data, which leaves a hole that reads as zeros.
        ASSERT_EQ(::ftruncate(big.get(), 100'000'000), 0);
    }
    struct Case {
        fs::path path;
        std::size_t cap;
        const char* error;  // empty: read
    };
    // The cap is inclusive: the ten-byte file passes with a cap of 10 and fails with 9. Links are
    // judged by what they lead to, so a link to the pipe or the device is refused like its target,
    // and a dangling link reads as a missing file.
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
    // ASSERT_TRUE returns from the function it stands in, so the lambda has to return void, and a
    // failure ends only the lambda, not the test.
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
        // The tests on the links fix the order of the verdicts: the link to /dev/zero must report
        // "outside" and not "not a regular file", while the docs folder, which is inside, gets the
        // latter.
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
            // The message starts with the path as the caller gave it, not with the place the link
            // leads to.
            EXPECT_TRUE(r.error().to_string().starts_with(c.path.string() + ": ")) << r.error().to_string();
            EXPECT_NE(r.error().to_string().find(c.error), std::string::npos) << r.error().to_string();
        }
    }
    // Containment goes by whole path components: /a/bc begins with the characters of /a/b but is
    // its neighbour. The root folder is a case of its own, as it already ends in a slash.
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
    // dir exists with 0755 and must keep it; a and b are both made by this call, so the
    // intermediate folder gets 0700 as well as the last one.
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
    // A regular file stands where a folder is needed, so the call has to fail.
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
    // Saves the way many editors do: the text goes to a file beside the target, which is then
    // renamed over it, so the path leads to a new inode after each save.
    auto save = [&](const std::string& text) {
        ASSERT_TRUE(write_file_atomic(dir / "other.tmp", text, {}));
        ASSERT_EQ(::rename((dir / "other.tmp").c_str(), file.c_str()), 0);
    };
    save("one");
    std::vector<std::string> seen;
    auto r = edit_file(file, 100, [&](const std::optional<std::string>& text) -> Result<std::optional<std::string>> {
        seen.push_back(text.value_or("<none>"));
        // Only the first round is disturbed. That round's "one+hook" must be thrown away, and the
        // second round sees "two" and ends in "two+hook". Without the condition the file would
        // change on every round, which is the case tested next.
        if (seen.size() == 1) save("two");
        return *text + "+hook";
    });
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(read_file(file).value(), "two+hook");

    int n = 0;
    r = edit_file(file, 100, [&](const std::optional<std::string>& text) -> Result<std::optional<std::string>> {
        // Saves a different text on every round, so no round can finish. The test compares with
        // the last n rather than a fixed number, which leaves the count of rounds open.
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

namespace {

// A folder of its own, with the settings file in it, and the test hook cleared however the test ends.
struct EditPlace {
    // dir has to be declared before file: members are initialised in that order, and file is built
    // from dir.
    fs::path dir = fs::temp_directory_path() / ("nb-fs-edit-steps-" + std::to_string(::getpid()));
    fs::path file = dir / "settings.json";
    EditPlace() {
        fs::remove_all(dir);
        (void)create_dirs(dir);
    }
    ~EditPlace() {
        // The hooks capture locals of the test by reference, so one left in place would be called
        // with dangling references by the next test that edits a file.
        set_test_hook(nullptr);
        fs::remove_all(dir);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        return out;
    }
};

// Takes a missing file as empty text, so an edit that creates the file gives just "+hook".
Result<std::optional<std::string>> add_hook(const std::optional<std::string>& text) {
    return std::optional<std::string>(text.value_or("") + "+hook");
}

// Works on the open descriptor, and so on the inode it was opened for, whatever name that inode
// has by now. pwrite at offset 0 makes the result independent of the descriptor's own position.
void write_through(int fd, std::string_view text) {
    ASSERT_EQ(::ftruncate(fd, 0), 0);
    ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
}

}  // namespace

// Another program saves once, at each marked step of the edit, in each way programs save: no
// save is lost, and one made before our text is in is edited.
TEST(Fs, EditFileKeepsASaveMadeAtAnyStep) {
    enum class Save { Rename, OpenInPlace, HeldInPlace };
    // In the order the edit reaches them. At the first three our text is not yet under the file's
    // name; at the last one it is.
    const char* const points[] = {"edit-half", "edit-written", "edit-checked", "edit-swapped"};
    for (const char* point : points) {
        for (Save how : {Save::Rename, Save::OpenInPlace, Save::HeldInPlace}) {
            SCOPED_TRACE(std::string(point) + " " + std::to_string(static_cast<int>(how)));
            EditPlace place;
            ASSERT_TRUE(write_file_atomic(place.file, "one"));
            // An editor that keeps the file open and rewrites it through that descriptor.
            const int held = ::open(place.file.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(held, 0);
            bool saved = false;
            // The hook returns an int, so it uses EXPECT macros: the ASSERT ones return without a
            // value and would not compile here. Returning 0 lets the step go on; the test without
            // rename flags returns an errno instead.
            set_test_hook([&](std::string_view at) {
                // An edit that starts over passes the same step again. The flag keeps it to one
                // save, as otherwise each round would be disturbed and the edit would give up.
                if (saved || at != point) return 0;
                saved = true;
                if (how == Save::Rename) {
                    EXPECT_TRUE(write_file_atomic(place.dir / "other.tmp", "two", {}));
                    EXPECT_EQ(::rename((place.dir / "other.tmp").c_str(), place.file.c_str()), 0);
                } else if (how == Save::OpenInPlace) {
                    const int fd = ::open(place.file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
                    EXPECT_EQ(::write(fd, "two", 3), 3);
                    ::close(fd);
                } else {
                    write_through(held, "two");
                }
                return 0;
            });
            auto r = edit_file(place.file, 100, add_hook);
            ::close(held);
            ASSERT_TRUE(r) << r.error().to_string();
            EXPECT_TRUE(saved);
            // Saved over our text once it is in: the save stands as it is (the installer edits it again).
            const bool after_ours = std::string_view(point) == "edit-swapped" && how != Save::HeldInPlace;
            // At the three earlier steps every kind of save must be noticed and edited in turn,
            // which gives "two+hook".
            EXPECT_EQ(read_file(place.file).value(), after_ours ? "two" : "two+hook");
            EXPECT_EQ(place.names(), std::vector<std::string>{"settings.json"});
        }
    }
}

// A program saving in place truncates first and writes after: an empty file, where we read it or
// where the exchange put it, waits for the write and is refused when it does not come.
TEST(Fs, EditFileWaitsForASaveInProgress) {
    {
        SCOPED_TRACE("empty when read, written during the pause");
        EditPlace place;
        ASSERT_TRUE(write_file_atomic(place.file, ""));
        set_test_hook([&](std::string_view at) {
            // The pause is the wait for a save in progress, so writing here plays the second half
            // of a save that began by truncating the file.
            if (at == "edit-pause") {
                EXPECT_TRUE(write_file_atomic(place.file, "two"));
            }
            return 0;
        });
        ASSERT_TRUE(edit_file(place.file, 100, add_hook));
        EXPECT_EQ(read_file(place.file).value(), "two+hook");
    }
    {
        SCOPED_TRACE("empty and left so");
        EditPlace place;
        ASSERT_TRUE(write_file_atomic(place.file, ""));
        // No hook is set, so nothing fills the file during the wait and the edit must refuse.
        // Going on would put "+hook" where the other program's text is about to land.
        auto r = edit_file(place.file, 100, add_hook);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(),
                  place.file.string() + ": the file is empty, as a save in progress leaves it; it was left as it is");
        EXPECT_EQ(read_file(place.file).value(), "");
    }
    for (bool settles : {true, false}) {
        SCOPED_TRACE(settles ? "changed while read, then still" : "changing on every read");
        EditPlace place;
        ASSERT_TRUE(write_file_atomic(place.file, "one"));
        int reads = 0;
        set_test_hook([&](std::string_view at) {
            // Appends after the first read only, or after every read. In the first case the next
            // read finds "one!" unchanged and the edit goes ahead.
            if (at == "edit-read" && (++reads == 1 || !settles)) {
                const int fd = ::open(place.file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                EXPECT_EQ(::write(fd, "!", 1), 1);
                ::close(fd);
            }
            return 0;
        });
        auto r = edit_file(place.file, 100, add_hook);
        set_test_hook(nullptr);
        if (settles) {
            ASSERT_TRUE(r) << r.error().to_string();
            EXPECT_EQ(read_file(place.file).value(), "one!+hook");
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().to_string(),
                      place.file.string() + ": the file kept changing while it was read; it was left as it is");
            // Two exclamation marks mean two reads: the edit gives up after the second one finds
            // the file changed again.
            EXPECT_EQ(read_file(place.file).value(), "one!!");
        }
    }
    for (bool writes_in_pause : {true, false}) {
        SCOPED_TRACE(writes_in_pause ? "truncated before the exchange, written in the pause"
                                     : "truncated before the exchange, written after the edit");
        EditPlace place;
        ASSERT_TRUE(write_file_atomic(place.file, "one"));
        const int held = ::open(place.file.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        // One save: truncated just before the exchange, written while the edit waits (or never).
        int step = 0;
        set_test_hook([&](std::string_view at) {
            // step moves from 0 to 1 at the truncation and to 2 at the write, so each happens once
            // even if the edit starts over. The truncation comes after the edit's check, so it can
            // only be noticed in the file that the exchange brings out.
            if (at == "edit-checked" && step == 0) {
                ++step;
                EXPECT_EQ(::ftruncate(held, 0), 0);
            }
            if (at == "edit-pause" && step == 1 && writes_in_pause) {
                ++step;
                write_through(held, "two");
            }
            return 0;
        });
        auto r = edit_file(place.file, 100, add_hook);
        set_test_hook(nullptr);
        if (writes_in_pause) {
            ASSERT_TRUE(r) << r.error().to_string();
            // The write during the pause fills the swapped-out file, and its text is then edited,
            // so "two" is not lost under our "one+hook".
            EXPECT_EQ(read_file(place.file).value(), "two+hook");
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().to_string(), place.file.string() +
                                                 ": another program saved the file while it was replaced; it was left "
                                                 "as that program saves it");
            // The file is back where that program's write lands.
            write_through(held, "two");
            // The held descriptor still writes to the original inode. Reading "two" through the
            // path shows that this inode was put back under the file's name and not just its text
            // copied.
            EXPECT_EQ(read_file(place.file).value(), "two");
        }
        ::close(held);
        EXPECT_EQ(place.names(), std::vector<std::string>{"settings.json"});
    }
}

// A new text past the cap the file is read through is never written: it could not be read back.
TEST(Fs, EditFileRefusesATextPastTheCap) {
    EditPlace place;
    ASSERT_TRUE(write_file_atomic(place.file, "0123456789"));
    // The cap of 12 lets the ten bytes be read, but adding the five of "+hook" makes 15, so it is
    // the result that is refused and not the reading.
    auto r = edit_file(place.file, 12, add_hook);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(),
              place.file.string() + ": the edited file would be 15 bytes, past the 12 it may hold; it was left as it is");
    EXPECT_EQ(read_file(place.file).value(), "0123456789");
    EXPECT_EQ(place.names(), std::vector<std::string>{"settings.json"});
}

// Where renameat2's flags fail with EINVAL (NFS): a missing file is still created without
// replacing one made meanwhile, and an existing one is renamed over with a note that the last
// check decided.
TEST(Fs, EditFileWithoutRenameFlags) {
    // A nonzero return makes the step fail with that errno. Only steps whose names begin with
    // "rename-" are hit, so the rest of the edit runs as usual.
    auto no_flags = [](std::string_view at) { return at.starts_with("rename-") ? EINVAL : 0; };
    {
        SCOPED_TRACE("created");
        EditPlace place;
        set_test_hook(no_flags);
        auto r = edit_file(place.file, 100, add_hook);
        ASSERT_TRUE(r) << r.error().to_string();
        // A successful edit returns a list of notes for the user. Creating a file needs no
        // exchange, so there is nothing to warn about.
        EXPECT_TRUE(r->empty());
        EXPECT_EQ(read_file(place.file).value(), "+hook");
        EXPECT_EQ(place.names(), std::vector<std::string>{"settings.json"});
    }
    {
        SCOPED_TRACE("made by another program just before");
        EditPlace place;
        bool made = false;
        set_test_hook([&](std::string_view at) {
            // The file appears after the edit has found none and checked again. Creating must then
            // fail instead of replacing it, and the next round reads "two". The flag is needed
            // because that round passes this step too.
            if (at == "edit-checked" && !made) {
                made = true;
                EXPECT_TRUE(write_file_atomic(place.file, "two"));
            }
            // Hands every step on, so the rename flags fail in this case as well while the other
            // program's file is being made.
            return no_flags(at);
        });
        auto r = edit_file(place.file, 100, add_hook);
        ASSERT_TRUE(r) << r.error().to_string();
        EXPECT_EQ(read_file(place.file).value(), "two+hook");
        EXPECT_EQ(place.names(), std::vector<std::string>{"settings.json"});
    }
    {
        SCOPED_TRACE("replaced");
        EditPlace place;
        ASSERT_TRUE(write_file_atomic(place.file, "one"));
        set_test_hook(no_flags);
        auto r = edit_file(place.file, 100, add_hook);
        ASSERT_TRUE(r) << r.error().to_string();
        EXPECT_EQ(read_file(place.file).value(), "one+hook");
        // Here the edit succeeds but with a weaker promise, and the note is the only sign of that,
        // so its whole text is compared.
        EXPECT_EQ(*r, std::vector<std::string>{"this file system cannot exchange two files, so the check just before "
                                               "the rename was the last word: a save made in that instant would be "
                                               "replaced"});
        EXPECT_EQ(place.names(), std::vector<std::string>{"settings.json"});
    }
}

// A file with other hard links is split by the rename: the result says so.
TEST(Fs, EditFileNotesTheHardLinksItSplits) {
    EditPlace place;
    ASSERT_TRUE(write_file_atomic(place.file, "one"));
    ASSERT_EQ(::link(place.file.c_str(), (place.dir / "other-name").c_str()), 0);
    auto r = edit_file(place.file, 100, add_hook);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(*r, std::vector<std::string>{"the file had another name (a hard link); it still holds the text from before"});
    EXPECT_EQ(read_file(place.file).value(), "one+hook");
    // The rename gives settings.json a new inode, while the other name stays on the old one and
    // keeps the old text.
    EXPECT_EQ(read_file(place.dir / "other-name").value(), "one");
    // Nothing to say for a file of one name.
    ASSERT_EQ(::unlink((place.dir / "other-name").c_str()), 0);
    // This second edit starts from "one+hook". With a single name on the file there is no split to
    // report, so the list of notes must be empty.
    r = edit_file(place.file, 100, add_hook);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->empty());
}

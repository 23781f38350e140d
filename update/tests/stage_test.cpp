// Downloading, verifying and staging a release in an installed layout, against the TLS release
// server with real curl: what is left in <root>/staged after success and after every failure.
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "support/release_fixture.hpp"
#include "update/fetch.hpp"
#include "update/minisign.hpp"
#include "update/unpack.hpp"

namespace update {
namespace {

using updtest::TarEntry;

// What the stage holds after a failure or a cleaning: the folder and its lock file stay,
// everything else goes.
const std::vector<std::string> kOnlyTheLock = {".lock"};

std::string sha_hex(std::string_view data) {
    Sha256 s;
    s.update(data);
    return sha256_hex(s.finish());
}

class Stage : public ::testing::Test {
protected:
    static constexpr const char* kPath = "/rel/0.1.4/NuvrinCode-0.1.4-linux-x86_64.tar.gz";
    // The file piece must equal the last part of kPath, since the signature is checked against the
    // name in the installer URL.
    static constexpr const char* kComment = "timestamp:1766793600\tversion:0.1.4\tfile:NuvrinCode-0.1.4-linux-x86_64.tar.gz";

    Stage() : config(layout.config(server.settings(key))) {}

    // A release of `bytes` served at kPath, signed for 0.1.4 with its digest.
    Release release(const std::string& bytes, std::string version = "0.1.4") {
        // Serving a path again replaces its body, which lets a test change the bytes after they
        // were signed here.
        server.serve(kPath, {.body = bytes});
        Release r;
        // Only the manifest takes the `version` argument; the signed comment always says 0.1.4, so
        // another value would disagree with the signature.
        r.manifest.version = std::move(version);
        r.entry.installer = server.url(kPath);
        r.entry.archive = server.url("/rel/0.1.4/source.tar.gz");
        // Signature and digest are both computed from the bytes given, so even a malformed archive
        // passes these two checks and gets as far as unpacking.
        r.entry.signature = updtest::base64(key.sign(bytes, kComment));
        r.entry.sha256 = sha_hex(bytes);
        return r;
    }
    base::Result<std::filesystem::path> stage(const Release& r) {
        return download_and_verify(stage_path(config), r, config.settings);
    }
    // Checks that the running version is as installed: the `current` link, the program's text and
    // the names at the top of the root. The list must include `staged`, so call this only once a
    // stage folder exists.
    void expect_install_untouched() {
        EXPECT_EQ(std::filesystem::read_symlink(layout.root() / "current"), "versions/0.1.3");
        EXPECT_EQ(updtest::read_file(layout.root() / "versions/0.1.3/bin/nuvrin_bees"), "#!/bin/sh\necho 0.1.3\n");
        std::vector<std::string> top;
        for (auto& e : std::filesystem::directory_iterator(layout.root())) top.push_back(e.path().filename().string());
        // directory_iterator gives no fixed order, so the names are sorted before they are
        // compared.
        std::sort(top.begin(), top.end());
        EXPECT_EQ(top, (std::vector<std::string>{"current", "staged", "versions"}));
    }

    // The constructor builds `config` from the server, key and layout. Members are initialised in
    // declaration order, so these three must stay above it.
    updtest::ReleaseServer server;
    updtest::SigningKey key = updtest::SigningKey::make();
    updtest::InstalledLayout layout;
    UpdaterConfig config;
    const std::string archive = updtest::tar_gz(updtest::release_entries("0.1.4"));
};

TEST_F(Stage, ASignedReleaseIsUnpackedIntoItsVersionFolder) {
    auto staged = stage(release(archive));
    ASSERT_TRUE(staged) << staged.error().to_string();
    EXPECT_EQ(*staged, layout.root() / "staged/0.1.4");
    // The list is complete, so it also shows that the downloaded archive is gone once it has been
    // unpacked.
    EXPECT_EQ(layout.staged_names(), (std::vector<std::string>{".lock", "0.1.4", "0.1.4/bin", "0.1.4/bin/bees",
                                                               "0.1.4/bin/nuvrin_bees", "0.1.4/share",
                                                               "0.1.4/share/program", "0.1.4/share/readme"}));
    struct stat st {};
    // lstat reports a symlink itself instead of its target, so a link in place of the folder or
    // file would not go unnoticed. The mask 07777 drops the file type and keeps the permission,
    // setuid, setgid and sticky bits.
    ASSERT_EQ(::lstat((layout.root() / "staged").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::lstat((*staged / "bin/nuvrin_bees").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(::lstat((*staged / "share/readme").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    // The link text is kept as it was in the archive, relative, so it still holds when the version
    // folder is moved.
    EXPECT_EQ(std::filesystem::read_symlink(*staged / "share/program"), "../bin/nuvrin_bees");
    EXPECT_EQ(updtest::read_file(*staged / "bin/nuvrin_bees"), "#!/bin/sh\necho nuvrin_bees 0.1.4\n");
    expect_install_untouched();

    // a second stage of the same version replaces the first
    auto again = stage(release(archive));
    ASSERT_TRUE(again) << again.error().to_string();
    // The same eight names as above: nothing is left over from the first copy and no second folder
    // appears.
    EXPECT_EQ(layout.staged_names().size(), 8u);
}

TEST_F(Stage, EveryFailureLeavesOnlyTheLock) {
    struct Row {
        std::string name;
        // Gets the release, already signed for the good archive, and the bytes about to be served.
        // Changing the bytes alone breaks the signature; changing the release alone leaves the
        // download good.
        std::function<void(Release&, std::string& served)> change;
        std::string error;
    };
    const std::string file = "NuvrinCode-0.1.4-linux-x86_64.tar.gz";
    // Signs the served bytes again with the right key, so only the comment or the signature form
    // can be the cause of the refusal. The returned function copies `comment` and `legacy`,
    // because these parameters are gone by the time it runs.
    auto resign = [&](std::string comment, bool legacy = false) {
        return [this, comment, legacy](Release& r, std::string& served) {
            r.entry.signature = updtest::base64(key.sign(served, comment, legacy));
        };
    };
    // The rows also fix which check speaks first: with signature and digest both wrong, the
    // signature is reported. The version becomes a folder name under `staged`, so ".." has to be
    // refused as a version; as a path it would lead back to the root.
    const Row rows[] = {
        {"another version", resign("version:0.1.5"), "signature is not for version 0.1.4"},
        {"version as a prefix", resign("version:0.1.4-rc.1\tfile:" + file), "signature is not for version 0.1.4"},
        {"another file", resign("version:0.1.4\tfile:NuvrinCode-0.1.4-source.tar.gz"), "signature is not for " + file},
        {"legacy signature", resign(kComment, true), "?signature: Legacy"},
        {"another key",
         [](Release& r, std::string& served) {
             r.entry.signature = updtest::base64(updtest::SigningKey::make().sign(served, kComment));
         },
         "signature: The signature was created with a different key than the one provided"},
        {"one byte flipped", [](Release&, std::string& served) { served[served.size() / 2] ^= 0x01; },
         "minisign verification failed: The signature verification failed"},
        {"signature and digest both wrong",
         [](Release& r, std::string& served) {
             served[10] ^= 0x01;
             // 64 hex digits, so the digest is well formed and merely wrong. Together with the
             // flipped byte both checks would fail.
             r.entry.sha256 = std::string(64, 'a');
         },
         "minisign verification failed: The signature verification failed"},
        {"digest wrong", [](Release& r, std::string&) { r.entry.sha256 = std::string(64, '0'); }, "SHA-256 mismatch"},
        {"digest with a trailing blank", [](Release& r, std::string&) { r.entry.sha256 += " "; }, "SHA-256 mismatch"},
        {"signature not base64", [](Release& r, std::string&) { r.entry.signature = "!!"; }, "Invalid symbol 33, offset 0."},
        {"signature not minisign", [](Release& r, std::string&) { r.entry.signature = updtest::base64("a\nb\n"); },
         "signature: Invalid encoding in minisign data"},
        {"installer off the host",
         [](Release& r, std::string&) { r.entry.installer = "https://localhost:1/rel/0.1.4/NuvrinCode-0.1.4-linux-x86_64.tar.gz"; },
         "host localhost is not allowed"},
        {"installer missing", [this](Release& r, std::string&) { r.entry.installer = server.url("/rel/none/NuvrinCode-0.1.4-linux-x86_64.tar.gz"); },
         "?curl " + server.url("/rel/none/NuvrinCode-0.1.4-linux-x86_64.tar.gz") + ": curl: (22)"},
        {"not a version", [](Release& r, std::string&) { r.manifest.version = ".."; }, "?manifest version: invalid version"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Release rel = release(archive);
        std::string served = archive;
        r.change(rel, served);
        // Must come after change(), as release() has already served the unchanged archive at this
        // path.
        server.serve(kPath, {.body = served});
        auto staged = stage(rel);
        ASSERT_FALSE(staged);
        if (r.error.starts_with("?")) {
            EXPECT_NE(staged.error().to_string().find(r.error.substr(1)), std::string::npos) << staged.error().to_string();
        } else {
            EXPECT_EQ(staged.error().to_string(), r.error);
        }
        // All rows share one layout, so a file left behind by one row would show here and in the
        // rows after it.
        EXPECT_EQ(layout.staged_names(), kOnlyTheLock);
        expect_install_untouched();
    }
}

// Differences in form that do not alter what was signed: letter case in the digest, blanks around
// the base64 text, and a comment that names the version but no file.
TEST_F(Stage, LooseFormsThatAreAccepted) {
    struct Row {
        std::string name;
        std::function<void(Release&)> change;
    };
    const Row rows[] = {
        {"upper-case digest",
         [](Release& r) {
             for (auto& c : r.entry.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         }},
        {"signature with a final line feed", [](Release& r) { r.entry.signature += "\n"; }},
        {"signature with blanks around", [](Release& r) { r.entry.signature = "  " + r.entry.signature + "\r\n"; }},
        {"comment without a file piece",
         [this](Release& r) { r.entry.signature = updtest::base64(key.sign(archive, "version:0.1.4")); }},
    };
    // Each row stages the same version over the one before, so replacing an existing version
    // folder is exercised here as well.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Release rel = release(archive);
        r.change(rel);
        auto staged = stage(rel);
        EXPECT_TRUE(staged) << staged.error().to_string();
    }
}

TEST_F(Stage, ABodyCutOffIsRemoved) {
    Release rel = release(archive);
    // The body ends before its announced length. curl exits with 18 for a partial transfer, and
    // the unfinished download must not stay in the stage.
    server.serve(kPath, {.body = archive, .cut = true});
    auto staged = stage(rel);
    ASSERT_FALSE(staged);
    EXPECT_TRUE(staged.error().to_string().starts_with("curl " + rel.entry.installer + ": curl: (18)")) << staged.error().to_string();
    EXPECT_EQ(layout.staged_names(), kOnlyTheLock);
}

TEST_F(Stage, HostileArchivesAreRefused) {
    // Appends the extra entries after a complete release, so `bin` and `share` already exist when
    // they are reached and the archive would be accepted without them.
    auto with = [](std::vector<TarEntry> extra) {
        auto entries = updtest::release_entries("0.1.4");
        entries.insert(entries.end(), extra.begin(), extra.end());
        return updtest::tar_gz(entries);
    };
    struct Row {
        std::string name;
        std::string archive;
        std::string error;
    };
    // Symlinks are followed, not just read as text. share/x -> ".." is the release root, so
    // share/y -> "x/..", which reads like `share`, really leads to the root's parent. With the two
    // in the other order share/y is harmless until share/x arrives, so links have to be judged
    // with the whole archive known. A loop counts as leading out. A file may not be written
    // through a link even when the target is inside. The oversized entry declares 3 << 30 bytes,
    // 3221225472, against a cap of 2147483648.
    const Row rows[] = {
        {"dot-dot", with({{.name = "../evil", .content = "x"}}), "archive: ../evil: name with \"..\""},
        {"dot-dot inside", with({{.name = "bin/../../evil", .content = "x"}}), "archive: bin/../../evil: name with \"..\""},
        {"absolute name", with({{.name = "/tmp/nb-evil", .content = "x"}}), "archive: /tmp/nb-evil: absolute name"},
        {"symlink out", with({{.kind = TarEntry::Symlink, .name = "share/out", .link = "../../.."}}),
         "archive: share/out: symlink out of the release"},
        // Each link stays inside by its text; through the first one the second leaves.
        {"symlink chain out", with({{.kind = TarEntry::Symlink, .name = "share/x", .link = ".."},
                                    {.kind = TarEntry::Symlink, .name = "share/y", .link = "x/.."}}),
         "archive: share/y: symlink out of the release"},
        // The same with the links in the other order: the later one turns the earlier one outward.
        {"symlink chain out, later link", with({{.kind = TarEntry::Symlink, .name = "share/y", .link = "x/.."},
                                                {.kind = TarEntry::Symlink, .name = "share/x", .link = ".."}}),
         "archive: share/y: symlink out of the release"},
        {"symlink loop", with({{.kind = TarEntry::Symlink, .name = "share/a", .link = "b"},
                               {.kind = TarEntry::Symlink, .name = "share/b", .link = "a"}}),
         "archive: share/a: symlink out of the release"},
        {"absolute symlink", with({{.kind = TarEntry::Symlink, .name = "etc", .link = "/etc"}}),
         "archive: etc: symlink out of the release"},
        {"file through a symlink", with({{.kind = TarEntry::Symlink, .name = "lnk", .link = "share"},
                                         {.name = "lnk/file", .content = "x"}}),
         "?archive: lnk/file: "},
        {"hard link", with({{.kind = TarEntry::Hardlink, .name = "bin/again", .link = "bin/bees"}}),
         "archive: bin/again: hard link"},
        {"device", with({{.kind = TarEntry::CharDevice, .name = "null"}}), "archive: null: not a file, folder or symlink"},
        {"fifo", with({{.kind = TarEntry::Fifo, .name = "pipe"}}), "archive: pipe: not a file, folder or symlink"},
        {"declared size over the cap", updtest::oversized_tar_gz("bin/nuvrin_bees", std::uint64_t{3} << 30),
         "archive: bin/nuvrin_bees: more than 2147483648 bytes in all"},
        {"no program", updtest::tar_gz({{.name = "bin/bees", .content = "x", .mode = 0755}}),
         "archive: bin/nuvrin_bees: missing or not an executable file"},
        {"program not executable", updtest::tar_gz({{.name = "bin/nuvrin_bees", .content = "x", .mode = 0644}}),
         "archive: bin/nuvrin_bees: missing or not an executable file"},
        {"not an archive", std::string("plain text, signed all the same"), "?archive: "},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // release() signs whatever bytes it is given, so signature and digest are right for each
        // row and the refusal comes from unpacking.
        auto staged = stage(release(r.archive));
        ASSERT_FALSE(staged);
        if (r.error.starts_with("?")) {
            // The rest of these messages is worded by the system or the archive library, so only
            // the beginning is compared.
            EXPECT_TRUE(staged.error().to_string().starts_with(r.error.substr(1))) << staged.error().to_string();
        } else {
            EXPECT_EQ(staged.error().to_string(), r.error);
        }
        EXPECT_EQ(layout.staged_names(), kOnlyTheLock);
        expect_install_untouched();
    }
    // The row with the absolute name must not have written outside the stage either.
    EXPECT_FALSE(std::filesystem::exists("/tmp/nb-evil"));
}

TEST_F(Stage, ModesAreCutToPlainFilesAndFolders) {
    // Modes come out as one of two values. The folder and the executables get 0755, whether they
    // were 07777, 04755 or 02711, which drops setuid, setgid and sticky; the plain file goes from
    // 0666 to 0644.
    auto staged = stage(release(updtest::tar_gz({
        {.kind = TarEntry::Dir, .name = "bin", .mode = 07777},
        {.name = "bin/nuvrin_bees", .content = "#!/bin/sh\n", .mode = 04755},
        {.name = "bin/setgid", .content = "x", .mode = 02711},
        {.name = "data", .content = "x", .mode = 0666},
    })));
    ASSERT_TRUE(staged) << staged.error().to_string();
    auto mode = [&](const char* name) {
        // Zeroed first, so if lstat fails the mode reads 0 and the comparison fails instead of
        // using stray memory.
        struct stat st {};
        ::lstat((*staged / name).c_str(), &st);
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode("bin"), 0755u);
    EXPECT_EQ(mode("bin/nuvrin_bees"), 0755u);
    EXPECT_EQ(mode("bin/setgid"), 0755u);
    EXPECT_EQ(mode("data"), 0644u);
}

TEST(Unpack, EntryAndByteLimits) {
    nbtest::TempDir dir("nb-unpack");
    updtest::write_file(dir / "r.tar.gz", updtest::tar_gz(updtest::release_entries("1.0.0")));
    // The message names the entry at which the limit is passed: with a limit of 3, ./bin/bees is
    // the fourth. Setting one limit leaves the other at its default, and each call unpacks into a
    // folder of its own, so a refused attempt cannot disturb the next.
    auto many = unpack_release(dir / "r.tar.gz", dir / "a", {.max_entries = 3});
    ASSERT_FALSE(many);
    EXPECT_EQ(many.error().to_string(), "archive: ./bin/bees: more than 3 entries");
    auto big = unpack_release(dir / "r.tar.gz", dir / "b", {.max_bytes = 40});
    ASSERT_FALSE(big);
    // The byte limit is on the sum over the archive, not on a single file.
    EXPECT_EQ(big.error().to_string(), "archive: ./bin/bees: more than 40 bytes in all");
    EXPECT_TRUE(unpack_release(dir / "r.tar.gz", dir / "c"));
    EXPECT_EQ(UnpackLimits{}.max_entries, 100000u);
    // 2 << 30 is 2147483648, the number in the message expected for the oversized archive above.
    EXPECT_EQ(UnpackLimits{}.max_bytes, std::uint64_t{2} << 30);
}

TEST_F(Stage, AnotherCopyHoldingTheLock) {
    // The stage is made by hand so that the lock can be taken before the first stage() call.
    // create_directory's mode depends on the umask, so the chmod that follows sets the 0700 a
    // stage folder normally has.
    std::filesystem::create_directory(layout.root() / "staged");
    ::chmod((layout.root() / "staged").c_str(), 0700);
    updtest::write_file(layout.root() / "staged/old.tar.gz", "old");
    // A flock lock belongs to the open file, not to the process, so this second open conflicts
    // with the updater's own even within one process. O_CLOEXEC keeps started programs from
    // inheriting the descriptor, which would hold the lock after the close below.
    int fd = ::open((layout.root() / "staged/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    auto staged = stage(release(archive));
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().to_string(), "another copy is updating");
    // The lock is taken before anything is downloaded, so a second copy causes no request at all.
    EXPECT_EQ(server.request_count(), 0u);
    clean_staged_update(config);  // skipped while held
    EXPECT_TRUE(std::filesystem::exists(layout.root() / "staged/old.tar.gz"));
    ::close(fd);
    // Closing the descriptor released the lock, so the same call now removes the old archive. The
    // lock file itself stays.
    clean_staged_update(config);
    EXPECT_EQ(layout.staged_names(), kOnlyTheLock);
}

TEST_F(Stage, CleaningEmptiesTheStage) {
    ASSERT_TRUE(stage(release(archive)));
    // Stands for a download that was broken off. Cleaning has to remove it together with the
    // finished version folder.
    updtest::write_file(layout.root() / "staged/NuvrinCode-update.tar.gz.partial", "x");
    clean_staged_update(config);
    EXPECT_EQ(layout.staged_names(), kOnlyTheLock);
    expect_install_untouched();
}

TEST_F(Stage, AStageFolderThatIsNotOursIsRefused) {
    nbtest::TempDir elsewhere("nb-elsewhere");
    // A link to a folder that exists and is writable: following it would work, and the release
    // would land outside the installation. The refusal has to come from looking at the link
    // itself.
    std::filesystem::create_directory_symlink(elsewhere.path(), layout.root() / "staged");
    auto staged = stage(release(archive));
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().to_string(),
              "cannot write to " + (layout.root() / "staged").string() + ": not a folder of this user");
    // Not even the lock file may be created through the link, so the check comes before the lock.
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
    // Cleaning leaves such a link alone too; it neither empties the target nor removes the link.
    clean_staged_update(config);
    EXPECT_TRUE(std::filesystem::is_symlink(layout.root() / "staged"));
}

}  // namespace
}  // namespace update

namespace update {
namespace {

// The installer's cap as curl is told it, seen through a fake curl first on PATH that serves the
// signed archive from a file.
TEST(StageWithFakeCurl, TheInstallerCapReachesCurl) {
    nbtest::TempDir bin("nb-fake-curl");
    updtest::InstalledLayout layout;
    const auto key = updtest::SigningKey::make();
    const std::string archive = updtest::tar_gz(updtest::release_entries("0.1.4"));
    updtest::write_file(bin / "body", archive);
    // The script writes its arguments one to a line, sends the archive to standard output and then
    // reports an effective URL on standard error, as the updater expects from curl. The empty `for
    // last` loop leaves the last argument in `last`, so the URL must be the final argument.
    updtest::write_file(bin / "curl",
                        fmt::format("#!/bin/sh\nprintf '%s\\n' \"$@\" > '{0}/args'\ncat '{0}/body'\n"
                                    "for last; do :; done\nprintf '\\nbees-effective-url:%s\\n' \"$last\" >&2\n",
                                    bin.path().string()),
                        0755);
    // Copied into a string, because the pointer from getenv may no longer hold after the setenv
    // below.
    const std::string old_path = std::getenv("PATH");
    ::setenv("PATH", (bin.path().string() + ":" + old_path).c_str(), 1);
    // Names under .invalid never resolve, so the test could not pass by reaching a real server.
    UpdateSettings settings{.base_url = "https://releases.nuvrin.invalid/bees", .public_key = key.public_key_base64()};
    auto config = layout.config(settings);
    Release r;
    r.manifest.version = "0.1.4";
    r.entry.installer = "https://releases.nuvrin.invalid/bees/0.1.4/r.tar.gz";
    // No file piece, so the short archive name r.tar.gz in the URL needs no match.
    r.entry.signature = updtest::base64(key.sign(archive, "version:0.1.4"));
    r.entry.sha256 = sha_hex(archive);
    auto staged = download_and_verify(stage_path(config), r, settings);
    ::setenv("PATH", old_path.c_str(), 1);
    // Comes after PATH has been restored: a failed ASSERT leaves the test at once, and later tests
    // would otherwise find the fake curl.
    ASSERT_TRUE(staged) << staged.error().to_string();
    // 536870912 is 512 * 1024 * 1024 bytes. The line feeds on both sides make the option and its
    // value match as two whole, adjacent arguments, so a longer number beginning with the same
    // digits would not pass.
    EXPECT_NE(updtest::read_file(bin / "args").find("\n--max-filesize\n536870912\n"), std::string::npos);
}

}  // namespace
}  // namespace update

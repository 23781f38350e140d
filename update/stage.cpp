// Verification and staging of a release.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "update/fetch.hpp"
#include "update/minisign.hpp"
#include "update/stage_lock.hpp"
#include "update/unpack.hpp"

namespace update {
namespace {

// Takes the cause by value, so callers can pass a fresh error, and returns it in the form that
// converts to a failed Result of whatever type the caller has.
std::unexpected<base::Error> fail_in(base::Error cause, std::string outer) {
    cause.with_context(std::move(outer));
    return std::unexpected(std::move(cause));
}

// The last path segment of a URL, percent-decoded: the file name a signature may name.
std::string url_file_name(std::string_view url) {
    // Query and fragment go first, since a "/" inside them would mislead the search for the last
    // segment. Without a "/" the npos + 1 wraps to 0 and the whole text stays.
    url = url.substr(0, url.find_first_of("?#"));
    url = url.substr(url.rfind('/') + 1);
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < url.size(); ++i) {
        // A "%" without two hex digits after it is copied as it stands. "%2B" becomes 2 << 4 | 11
        // = 43, which is "+", as a version with build metadata may have in its file name.
        if (url[i] == '%' && i + 2 < url.size() && hex(url[i + 1]) >= 0 && hex(url[i + 2]) >= 0) {
            out += static_cast<char>(hex(url[i + 1]) << 4 | hex(url[i + 2]));
            i += 2;
        } else {
            out += url[i];
        }
    }
    return out;
}

// write may take fewer bytes than offered, so the loop drops what was taken and goes on until
// nothing is left.
base::Result<> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t w = ::write(fd, bytes.data(), bytes.size());
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return base::fail_os(errno);
        // Without this a write that takes nothing would repeat forever.
        if (w == 0) return base::fail("write: no bytes accepted");
        bytes.remove_prefix(static_cast<std::size_t>(w));
    }
    return {};
}

// Makes a rename in `dir` last through a crash. It is best effort: neither a failed open nor a
// failed fsync is reported.
void sync_dir(const std::filesystem::path& dir) {
    if (auto fd = platform::Fd::open(dir, O_RDONLY | O_DIRECTORY)) ::fsync(fd->get());
}

// Removes what a failed stage of one version leaves, on every way out of download_and_verify.
struct Leftovers {
    // The finished version folder is not listed, so a successful stage survives the destructor.
    std::filesystem::path partial, archive, unpacking;
    bool keep = false;
    // Errors are dropped: a path that does not exist is an ordinary case here, and the destructor
    // has nobody to report to.
    void remove() const {
        std::error_code ec;
        std::filesystem::remove(partial, ec);
        std::filesystem::remove(archive, ec);
        std::filesystem::remove_all(unpacking, ec);
    }
    ~Leftovers() {
        if (!keep) remove();
    }
};

// lstat makes a symlink fail the regular-file test, whatever it points to.
bool regular_executable(const std::filesystem::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

}  // namespace

base::Result<> ensure_private_dir(const std::filesystem::path& dir) {
    const std::string outer = fmt::format("cannot write to {}", dir.string());
    // EEXIST goes on to the checks below, since the existing entry may be a file, a symlink or
    // another user's folder.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail_in(base::os_error(errno), outer);
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return fail_in(base::os_error(errno), outer);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return fail_in(base::Error("not a folder of this user"), outer);
    // Compares the special bits too, so 01700 is reset to 0700 just like 0755.
    if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return fail_in(base::os_error(errno), outer);
    return {};
}

// The lock belongs to the open descriptor and lasts as long as the StageLock holds it. LOCK_NB
// makes a busy lock an immediate error rather than a wait.
base::Result<StageLock> StageLock::take(const std::filesystem::path& dir) {
    StageLock lock;
    lock.fd_ = NB_TRY(platform::Fd::open(dir / ".lock", O_RDWR | O_CREAT | O_NOFOLLOW, 0600));
    while (::flock(lock.fd_.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return base::fail("another copy is updating");
        return base::fail_os(errno);
    }
    return lock;
}

std::filesystem::path stage_dir(const UpdaterConfig& config) { return config.install_root / "staged"; }

// download_and_verify takes the stage folder back out of this path with parent_path, so the
// archive must sit directly in stage_dir.
std::filesystem::path stage_path(const UpdaterConfig& config) { return stage_dir(config) / "NuvrinCode-update.tar.gz"; }

// Does nothing, silently, when the folder is absent, is not this user's, or is locked by another
// copy that may be downloading into it.
void clean_staged_update(const UpdaterConfig& config) {
    const auto dir = stage_dir(config);
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return;
    auto lock = StageLock::take(dir);
    if (!lock) return;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        // The lock file must stay: were it deleted, another copy could create and lock a new one
        // while this lock is still held on the old.
        if (entry.path().filename() == ".lock") continue;
        std::error_code rm;
        std::filesystem::remove_all(entry.path(), rm);
    }
}

// Returns the unpacked version folder, not the archive. The signature and key are parsed before
// any traffic, the bytes are checked while they stream to the partial file, and the final name
// appears only after unpacking succeeded.
base::Result<std::filesystem::path> download_and_verify(const std::filesystem::path& stage, const Release& release,
                                                        const UpdateSettings& settings) {
    const auto dir = stage.parent_path();
    if (dir.empty()) return base::fail("stage dir");
    // The folder must exist and be private before the lock file is opened in it.
    NB_TRY(ensure_private_dir(dir));
    auto lock = NB_TRY(StageLock::take(dir));
    const std::string& version = release.manifest.version;
    // The version names a folder: the grammar has no "/", and "." or ".." do not parse.
    NB_TRY(base::context(parse_version(version), "manifest version"));
    const auto target = dir / version;
    // Declared after `lock`, so on every return it is destroyed first and removes its files while
    // the lock is still held.
    Leftovers left{std::filesystem::path(stage.string() + ".partial"), stage, dir / (version + ".unpacking")};
    // Also clears what a crashed run left; otherwise O_EXCL below would refuse an old partial
    // file.
    left.remove();
    {
        std::error_code ec;
        // The closing rename cannot replace a folder that has content. An earlier stage of this
        // version is therefore gone even if the new download fails.
        std::filesystem::remove_all(target, ec);
    }
    auto opened = platform::Fd::open(left.partial, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (!opened) return fail_in(base::Error(opened.error()), fmt::format("cannot write {}", left.partial.string()));
    platform::Fd file = std::move(*opened);

    const auto key_text = NB_TRY(decode_base64_text(settings.public_key));
    const auto key = NB_TRY(base::context(parse_public_key(key_text), "public key"));
    const auto sig_text = NB_TRY(decode_base64_text(release.entry.signature));
    const auto sig = NB_TRY(base::context(parse_signature(sig_text), "signature"));
    // Ties the signature to this manifest: one made for 0.1.3 is refused for 0.1.4 before anything
    // is downloaded.
    if (!has_comment_piece(sig.trusted_comment, "version:" + version))
        return base::fail("signature is not for version {}", version);
    // A signature of another file of the same version must not pass for this one.
    const std::string file_name = url_file_name(release.entry.installer);
    if (!comment_files_match(sig.trusted_comment, file_name)) return base::fail("signature is not for {}", file_name);
    auto verifier = NB_TRY(base::context(StreamVerifier::start(key, sig), "signature"));
    Sha256 sha;

    NB_TRY(fetch_with_curl(release.entry.installer, kInstallerCap, download_host(settings),
                           [&](std::string_view chunk) -> base::Result<> {
                               // One pass feeds the file, the signature check and the hash the
                               // same chunk, so the archive need not be read back or held in
                               // memory. A failed write ends the download.
                               NB_TRY(write_all(file.get(), chunk));
                               verifier.update(chunk);
                               sha.update(chunk);
                               return {};
                           }));
    // Both the signature and the manifest's digest must agree; either failure leaves the partial
    // file to `left`.
    NB_TRY(base::context(verifier.finish(), "minisign verification failed"));
    if (!digest_matches(release.entry.sha256, sha.finish())) return base::fail("SHA-256 mismatch");
    // The data reaches the disk before the rename, so after a crash the stage name does not stand
    // for half-written content.
    if (::fsync(file.get()) != 0) return base::fail_os(errno);
    file.reset();

    // Checked bytes only from here on: they get the stage name, then are unpacked.
    if (::rename(left.partial.c_str(), left.archive.c_str()) != 0) return base::fail_os(errno);
    sync_dir(dir);
    NB_TRY(unpack_release(left.archive, left.unpacking));
    const auto program = left.unpacking / "bin" / std::string(kProgramName);
    // Tested before the folder gets its version name, so a release without a startable program
    // never appears as staged.
    if (!regular_executable(program))
        return base::fail("archive: bin/{}: missing or not an executable file", kProgramName);
    // Both names lie in `dir`, so the folder appears under its version in one step, complete.
    if (::rename(left.unpacking.c_str(), target.c_str()) != 0) return base::fail_os(errno);
    std::error_code ec;
    std::filesystem::remove(left.archive, ec);
    sync_dir(dir);
    return target;
}

}  // namespace update

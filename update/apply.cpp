// Applying a staged update: the switch of the installed copy and the start of the new release.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "platform/process.hpp"
#include "update/fetch.hpp"
#include "update/stage_lock.hpp"

namespace update {
namespace {

std::unexpected<base::Error> cannot_start(const std::filesystem::path& what, base::Error cause) {
    cause.with_context(fmt::format("cannot start {}", what.string()));
    return std::unexpected(std::move(cause));
}

// Points `<root>/current` at `target` (relative) by renaming a finished symlink over it, so a
// crash leaves either the old or the new link, never none.
base::Result<> point_current(const std::filesystem::path& root, const std::filesystem::path& target) {
    const auto fresh = root / ".current.new";
    ::unlink(fresh.c_str());  // a stale one from a crash
    if (::symlink(target.c_str(), fresh.c_str()) != 0) return base::fail_os(errno);
    if (::rename(fresh.c_str(), (root / "current").c_str()) != 0) {
        int err = errno;
        ::unlink(fresh.c_str());
        return base::fail_os(err);
    }
    if (auto fd = platform::Fd::open(root, O_RDONLY | O_DIRECTORY)) ::fsync(fd->get());
    return {};
}

base::Result<> check_staged(const std::filesystem::path& dir) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return base::fail_os(errno);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return base::fail("not a folder of this user");
    const auto program = dir / "bin" / std::string(kProgramName);
    if (::lstat(program.c_str(), &st) != 0) return base::fail("bin/{}: {}", kProgramName, base::os_message(errno));
    if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IXUSR)) return base::fail("bin/{} is not an executable file", kProgramName);
    return {};
}

}  // namespace

base::Result<> apply_update(const Ready& ready) {
    const auto staged = ready.installer;
    const auto stage = staged.parent_path();
    const auto root = stage.parent_path();
    const std::string version = staged.filename().string();
    if (stage.filename() != "staged" || root.empty() || !parse_version(version))
        return cannot_start(staged, base::Error("not a staged release"));
    auto lock = StageLock::take(stage);
    if (!lock) return cannot_start(staged, std::move(lock.error()));
    if (auto ok = check_staged(staged); !ok) return cannot_start(staged, std::move(ok.error()));

    const std::filesystem::path relative = std::filesystem::path("versions") / version;
    const auto target = root / relative;
    std::error_code ec;
    const auto previous = std::filesystem::read_symlink(root / "current", ec);
    if (ec) return cannot_start(staged, base::Error(fmt::format("{}: {}", (root / "current").string(), ec.message())));
    if (previous == relative) return cannot_start(staged, base::Error(fmt::format("{} is already current", version)));
    // A leftover folder of that name that is not running can go.
    std::filesystem::remove_all(target, ec);
    if (::rename(staged.c_str(), target.c_str()) != 0) return cannot_start(staged, base::os_error(errno));
    if (auto ok = point_current(root, relative); !ok) {
        ::rename(target.c_str(), staged.c_str());
        return cannot_start(staged, std::move(ok.error()));
    }

    const auto program = target / "bin" / std::string(kProgramName);
    platform::Command c;
    c.program = program.string();
    c.env = platform::current_environment();
    auto child = platform::spawn(c, {.in = platform::Stdio::null(), .out = platform::Stdio::null(),
                                     .err = platform::Stdio::null(), .new_session = true});
    if (!child) {
        // Back to the running version, so the next launch does not run an update that failed.
        (void)point_current(root, previous);
        ::rename(target.c_str(), staged.c_str());
        return cannot_start(program, base::Error(child.error()));
    }
    child->detach();

    // Old copies would pile up; the one just left stays as the way back.
    for (const auto& entry : std::filesystem::directory_iterator(root / "versions", ec)) {
        const auto name = entry.path().filename();
        if (name == version || std::filesystem::path("versions") / name == previous) continue;
        std::error_code rm;
        std::filesystem::remove_all(entry.path(), rm);
    }
    return {};
}

}  // namespace update

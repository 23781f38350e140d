#include "hive/bees_copy.hpp"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include <fmt/format.h>

#include "base/fs.hpp"
#include "hive/paths.hpp"
#include "platform/fd.hpp"
#include "platform/system.hpp"

namespace hive {
namespace fs = std::filesystem;
namespace {

// The size of the entry itself when it is a regular file (links are not followed).
std::optional<std::uint64_t> stamp(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

base::Result<> copy_through_temp(const fs::path& source, const fs::path& target) {
    auto in = platform::Fd::open(source, O_RDONLY);
    if (!in) return std::unexpected(base::os_error(in.error().code).with_context("open " + base::display(source)));
    const fs::path temp = target.parent_path() / fmt::format(".{}.{}.tmp", target.filename().string(), ::getpid());
    auto out = platform::Fd::open(temp, O_WRONLY | O_CREAT | O_TRUNC, 0755);
    if (!out) return std::unexpected(base::os_error(out.error().code).with_context("create " + base::display(temp)));
    auto fail_with = [&](int err, std::string what) {
        ::unlink(temp.c_str());
        return std::unexpected(base::os_error(err).with_context(std::move(what)));
    };
    for (;;) {
        const ssize_t n = ::sendfile(out->get(), in->get(), nullptr, 1 << 20);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_with(errno, "copy " + base::display(source));
        }
    }
    // The umask must not take the execute bits away.
    if (::fchmod(out->get(), 0755) != 0) return fail_with(errno, "chmod " + base::display(temp));
    if (::close(out->release()) != 0) return fail_with(errno, "write " + base::display(temp));
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail_with(errno, "rename onto " + base::display(target));
    return {};
}

}  // namespace

base::Result<bool> refresh_copy(const fs::path& source, const fs::path& target) {
    struct stat src {};
    if (::stat(source.c_str(), &src) != 0) return std::unexpected(base::os_error(errno).with_context(base::display(source)));
    const auto have = stamp(target);
    if (have && *have == static_cast<std::uint64_t>(src.st_size)) return false;
    (void)base::create_dirs(target.parent_path());
    if (auto r = copy_through_temp(source, target); !r) return std::unexpected(r.error());
    return true;
}

base::Result<fs::path> installed_bees() {
    const fs::path target = bin_dir() / "bees";
    auto self = platform::self_exe();
    auto context = [&](base::Error e) {
        return std::unexpected(std::move(e).with_context(fmt::format("cannot install bees at {}", base::display(target))));
    };
    if (!self) return context(base::Error("the running program's path is unknown"));
    // An installed program stays: the desktop program keeps it fresh, and a user's own stays theirs.
    std::error_code ec;
    if (fs::exists(target, ec)) return target;
    if (auto r = base::create_dirs(target.parent_path()); !r) return context(r.error());
    if (auto r = copy_through_temp(*self, target); !r) return context(r.error());
    return target;
}

}  // namespace hive

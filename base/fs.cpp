#include "base/fs.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base {
namespace {

Result<> write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_os(errno);
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace

Result<> write_file_atomic(const std::filesystem::path& path, std::string_view data, const WriteOptions& options) {
    std::string name = options.temp_name;
    if (name.empty()) {
        // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on a chain of string +.
        name.assign(1, '.');
        name += path.filename().string();
        name += '.';
        name += std::to_string(::getpid());
        name += ".tmp";
    }
    std::filesystem::path temp = path.parent_path() / name;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, options.mode);
    if (fd < 0) return fail_os(errno);
    auto done = [&](Result<> r) {
        if (!r) {
            ::close(fd);
            ::unlink(temp.c_str());
            return r;
        }
        if (::close(fd) != 0) {
            int err = errno;
            ::unlink(temp.c_str());
            return Result<>(fail_os(err));
        }
        if (::rename(temp.c_str(), path.c_str()) != 0) {
            int err = errno;
            ::unlink(temp.c_str());
            return Result<>(fail_os(err));
        }
        return r;
    };
    if (options.exact_mode && ::fchmod(fd, options.mode) != 0) return done(fail_os(errno));
    if (auto r = write_all(fd, data); !r) return done(r);
    if (options.sync && ::fsync(fd) != 0) return done(fail_os(errno));
    return done({});
}

Result<> write_file(const std::filesystem::path& path, std::string_view data, mode_t mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return fail_os(errno);
    auto r = write_all(fd, data);
    if (::close(fd) != 0 && r) return fail_os(errno);
    return r;
}

Result<std::string> read_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail_os(errno);
    std::string out;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return fail_os(err);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

std::optional<std::string> read_file_opt(const std::filesystem::path& path) {
    auto r = read_file(path);
    if (!r) return std::nullopt;
    return std::move(*r);
}

Result<> append_file(const std::filesystem::path& path, std::string_view data, mode_t mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, mode);
    if (fd < 0) return fail_os(errno);
    auto r = write_all(fd, data);
    ::close(fd);
    return r;
}

Result<> create_dirs(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail("{} (os error {})", ec.message(), ec.value());
    return {};
}

}  // namespace base

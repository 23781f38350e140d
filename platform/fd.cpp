/*
 * Wraps open, fcntl, pipe2 and close so that a result is either an owning Fd or a SysError built
 * from errno.
 */
#include "platform/fd.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

std::string os_message(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

std::string SysError::message() const { return call.empty() ? os_message(code) : call + ": " + os_message(code); }

std::unexpected<SysError> sys_fail(std::string_view call, int code) {
    return std::unexpected(SysError{std::string(call), code});
}

// Reads errno on entry, so nothing that may change errno can come between the failed call and
// this.
std::unexpected<SysError> sys_fail(std::string_view call) { return sys_fail(call, errno); }

// Passing the number already held keeps it open; with -1 the object ends up empty.
void Fd::reset(int fd) noexcept {
    // Linux releases the descriptor even when close reports EINTR, so it is never retried.
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
}

SysResult<Fd> Fd::open(const std::filesystem::path& path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return sys_fail("open");
    return Fd(fd);
}

SysResult<Fd> Fd::dup() const {
    // The 0 asks for the lowest free number from 0 up.
    int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return sys_fail("fcntl");
    return Fd(fd);
}

SysResult<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return sys_fail("pipe2");
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

}  // namespace platform

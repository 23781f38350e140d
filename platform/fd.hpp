#pragma once
// Owning a file descriptor, and the error of a failed system call.
//
// `Fd` is move-only and closes its descriptor exactly once, when it is destroyed or reset; a
// function that takes an `Fd` by value owns the descriptor from then on. Every descriptor made here
// is close-on-exec, so no child started elsewhere inherits it by accident. A failed call returns a
// `SysError` naming the call and its errno ("pipe2: Too many open files (os error 24)"); `base::Error`
// converts from it, so `NB_TRY(platform::make_pipe())` works in any function returning `base::Result`.
//
//     auto pipe = NB_TRY(platform::make_pipe());
//     auto log = NB_TRY(platform::Fd::open(path, O_WRONLY | O_CREAT | O_APPEND, 0600));
//     ::write(log.get(), text.data(), text.size());
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include <sys/types.h>

namespace platform {

struct SysError {
    std::string call;  // the system call that failed, e.g. "pipe2"
    int code = 0;      // its errno

    // "pipe2: Too many open files (os error 24)"
    std::string message() const;
    friend bool operator==(const SysError&, const SysError&) = default;
};

// The system's text for an errno value: "No such file or directory (os error 2)".
std::string os_message(int code);

template <class T = void>
using SysResult = std::expected<T, SysError>;

// The failure of `call` with `code` (by default the current errno).
std::unexpected<SysError> sys_fail(std::string_view call, int code);
std::unexpected<SysError> sys_fail(std::string_view call);

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) noexcept : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) reset(std::exchange(o.fd_, -1));
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }

    // Gives up ownership without closing.
    [[nodiscard]] int release() { return std::exchange(fd_, -1); }
    // Closes the descriptor held (if any) and takes `fd`.
    void reset(int fd = -1) noexcept;

    // open(2) with O_CLOEXEC added.
    static SysResult<Fd> open(const std::filesystem::path& path, int flags, mode_t mode = 0);
    // A second close-on-exec descriptor for the same open file.
    SysResult<Fd> dup() const;

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};

// pipe2(2) with O_CLOEXEC.
SysResult<Pipe> make_pipe();

}  // namespace platform

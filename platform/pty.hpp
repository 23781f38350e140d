#pragma once
// A pseudo-terminal running a program: the master side for us, the slave as the child's
// controlling terminal and standard streams. The master is close-on-exec and non-blocking; a
// pidfd of the child tells when it ends even while a background job keeps the terminal open.
//
//     auto pty = NB_TRY(platform::Pty::open({.command = {.program = "/bin/sh", .cwd = dir, .env = env},
//                                            .size = {24, 80, 10, 20}}));
//
// The child starts as `spawn` starts every child: exactly the given environment, descriptors 0, 1
// and 2 only, an empty signal mask and default dispositions. A program or folder that cannot be
// used fails the open at once and leaves no child behind.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/fd.hpp"
#include "platform/process.hpp"

namespace platform {

struct PtySize {
    std::uint16_t rows = 24, columns = 80;
    std::uint16_t cell_width = 0, cell_height = 0;  // pixels
};

struct PtyOptions {
    Command command;  // program, args, cwd and env; run's own fields are ignored
    PtySize size;
};

// The process group in the terminal's foreground, for labelling what runs there.
struct ForegroundProcess {
    pid_t pgid = 0;
    std::string comm;                  // /proc/<pgid>/comm, without the newline
    std::vector<std::string> cmdline;  // /proc/<pgid>/cmdline, split at NUL
};

// The foreground group of the terminal whose master is `master`; nothing when it has none.
std::optional<ForegroundProcess> foreground_of(int master);
// A program that the terminal's `leader` (a session leader, such as the shell of a pty) runs in
// its terminal's foreground: the foreground group when it is not the leader's own, else a child
// in the leader's group (a shell without job control). Nothing when the shell is idle, gone or
// has no terminal; a background job under job control does not count.
std::optional<ForegroundProcess> foreground_job(pid_t leader);

class Pty {
public:
    Pty() = default;
    Pty(Pty&&) noexcept = default;
    Pty& operator=(Pty&&) noexcept;
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    // Hangs up and reaps a child still running (SIGKILL without a grace period).
    ~Pty();

    static SysResult<Pty> open(const PtyOptions& options);

    int master() const { return master_.get(); }
    int pidfd() const { return pidfd_.get(); }
    pid_t pid() const { return child_.pid(); }

    // TIOCSWINSZ; the pixel sizes are the text area's (columns x cell width, rows x cell height).
    SysResult<void> resize(PtySize size);
    std::optional<ForegroundProcess> foreground() const;

    // The child's status once it has ended, else nothing; never blocks.
    SysResult<std::optional<ExitStatus>> try_wait() { return child_.try_wait(); }
    SysResult<ExitStatus> wait() { return child_.wait(); }
    // Closes the master (the kernel hangs the terminal up), sends SIGHUP to the child's process
    // group, waits up to `grace` for its end and then kills the group; reaps the child.
    ExitStatus hang_up(std::chrono::milliseconds grace = std::chrono::seconds(3));

private:
    Fd master_;
    Fd pidfd_;
    Child child_;
};

}  // namespace platform

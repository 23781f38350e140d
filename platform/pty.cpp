#include "platform/pty.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

winsize to_winsize(PtySize s) {
    winsize w{};
    w.ws_row = s.rows;
    w.ws_col = s.columns;
    w.ws_xpixel = std::uint16_t(std::min<std::uint32_t>(std::uint32_t(s.columns) * s.cell_width, 65535));
    w.ws_ypixel = std::uint16_t(std::min<std::uint32_t>(std::uint32_t(s.rows) * s.cell_height, 65535));
    return w;
}

// A /proc file, at most 64 KiB, with read(2): the process may end between the open and the
// read (ESRCH), which is "nothing there", never an error that ends the caller.
std::string read_small(const std::string& path) {
    constexpr std::size_t kLimit = 65536;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string s;
    char buf[4096];
    while (s.size() < kLimit) {
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, kLimit - s.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        s.append(buf, std::size_t(n));
    }
    ::close(fd);
    return s;
}

}  // namespace

Pty& Pty::operator=(Pty&& o) noexcept {
    if (this != &o) {
        if (child_.running()) hang_up(std::chrono::milliseconds(0));
        master_ = std::move(o.master_);
        pidfd_ = std::move(o.pidfd_);
        child_ = std::move(o.child_);
    }
    return *this;
}

Pty::~Pty() {
    if (child_.running()) hang_up(std::chrono::milliseconds(0));
}

SysResult<Pty> Pty::open(const PtyOptions& options) {
    int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0) return sys_fail("posix_openpt");
    Fd master(m);
    if (::grantpt(master.get()) != 0) return sys_fail("grantpt");
    if (::unlockpt(master.get()) != 0) return sys_fail("unlockpt");
    char name[128];
    if (int rc = ::ptsname_r(master.get(), name, sizeof name); rc != 0) return sys_fail("ptsname_r", rc);
    winsize w = to_winsize(options.size);
    if (::ioctl(master.get(), TIOCSWINSZ, &w) != 0) return sys_fail("ioctl(TIOCSWINSZ)");
    int fl = ::fcntl(master.get(), F_GETFL);
    if (fl < 0 || ::fcntl(master.get(), F_SETFL, fl | O_NONBLOCK) != 0) return sys_fail("fcntl");

    // The child opens the slave after setsid, so it becomes its controlling terminal.
    SpawnOptions so;
    so.in = Stdio::open(name, O_RDWR);
    so.out = Stdio::open(name, O_RDWR);
    so.err = Stdio::open(name, O_RDWR);
    so.new_session = true;
    Pty pty;
    auto child = spawn(options.command, std::move(so));
    if (!child) return std::unexpected(child.error());
    pty.child_ = std::move(*child);
    pty.master_ = std::move(master);
    int pidfd = int(::syscall(SYS_pidfd_open, pty.child_.pid(), 0));
    if (pidfd < 0) return sys_fail("pidfd_open");  // the destructor reaps the child
    pty.pidfd_ = Fd(pidfd);
    int fdfl = ::fcntl(pidfd, F_GETFD);
    if (fdfl >= 0) ::fcntl(pidfd, F_SETFD, fdfl | FD_CLOEXEC);
    return pty;
}

SysResult<void> Pty::resize(PtySize size) {
    winsize w = to_winsize(size);
    if (::ioctl(master_.get(), TIOCSWINSZ, &w) != 0) return sys_fail("ioctl(TIOCSWINSZ)");
    return {};
}

namespace {

std::optional<ForegroundProcess> process_group(pid_t pg) {
    if (pg <= 0) return std::nullopt;
    ForegroundProcess fp;
    fp.pgid = pg;
    std::string base = "/proc/" + std::to_string(pg);
    fp.comm = read_small(base + "/comm");
    if (!fp.comm.empty() && fp.comm.back() == '\n') fp.comm.pop_back();
    std::string cmd = read_small(base + "/cmdline");
    std::size_t pos = 0;
    while (pos < cmd.size()) {
        auto end = cmd.find('\0', pos);
        if (end == std::string::npos) end = cmd.size();
        fp.cmdline.emplace_back(cmd, pos, end - pos);
        pos = end + 1;
    }
    if (fp.comm.empty() && fp.cmdline.empty()) return std::nullopt;
    return fp;
}

}  // namespace

std::optional<ForegroundProcess> Pty::foreground() const { return master_ ? foreground_of(master_.get()) : std::nullopt; }

std::optional<ForegroundProcess> foreground_of(int master) { return process_group(::tcgetpgrp(master)); }

namespace {

struct ProcStat {
    std::string state;
    long pgrp = 0, tpgid = 0;
};

std::optional<ProcStat> proc_stat(pid_t pid) {
    // The fields after the command name, which is in parentheses and may hold anything.
    const std::string stat = read_small("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    ProcStat st;
    long ppid = 0, session = 0, tty = 0;
    if (!(fields >> st.state >> ppid >> st.pgrp >> session >> tty >> st.tpgid)) return std::nullopt;
    return st;
}

}  // namespace

std::optional<ForegroundProcess> foreground_job(pid_t leader) {
    if (leader <= 0) return std::nullopt;
    auto st = proc_stat(leader);
    if (!st || st->state == "Z" || st->state == "X" || st->tpgid <= 0) return std::nullopt;
    if (st->tpgid != st->pgrp) return process_group(static_cast<pid_t>(st->tpgid));
    // A shell without job control yet (its start files) runs programs in its own group.
    std::istringstream kids(read_small("/proc/" + std::to_string(leader) + "/task/" + std::to_string(leader) + "/children"));
    for (long kid; kids >> kid;) {
        auto ks = proc_stat(static_cast<pid_t>(kid));
        if (!ks || ks->pgrp != st->tpgid || ks->state == "Z") continue;
        auto fp = process_group(static_cast<pid_t>(kid));
        if (fp) fp->pgid = static_cast<pid_t>(ks->pgrp);
        return fp;
    }
    return std::nullopt;
}

ExitStatus Pty::hang_up(std::chrono::milliseconds grace) {
    master_.reset();
    if (!child_.running()) return child_.wait().value_or(ExitStatus{});
    pid_t pid = child_.pid();
    ::kill(-pid, SIGHUP);
    ::kill(pid, SIGHUP);  // in case it left its group
    if (grace.count() > 0 && pidfd_) {
        pollfd p{pidfd_.get(), POLLIN, 0};
        while (::poll(&p, 1, int(grace.count())) < 0 && errno == EINTR) {
        }
    }
    if (auto st = child_.try_wait(); st && *st) {
        pidfd_.reset();
        return **st;
    }
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    auto st = child_.wait();
    pidfd_.reset();
    return st.value_or(ExitStatus{});
}

}  // namespace platform

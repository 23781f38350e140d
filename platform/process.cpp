/*
 * Starts child processes with posix_spawn and either collects their output (run) or hands them
 * over as a Child (spawn). Both go through start, which turns the Command and its SpawnOptions
 * into file actions and attributes and leaves our pipe ends in an array indexed by stream number.
 * run then serves the pipes from one poll loop, calls terminate on a cancel, a deadline or a stop
 * from the callback, and reaps the child at the end. A Child keeps its pid until it is reaped,
 * moved from or detached, and its destructor stops one that still runs.
 */
#include "platform/process.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/system.hpp"

extern char** environ;

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// "PATH=/bin" is named PATH, while "PATHEXT=x" is not, because the character after the name must
// be "=".
bool env_named(std::string_view entry, std::string_view name) {
    return entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=';
}

// The pointers lead into the strings of list, which must outlive the result and stay unchanged.
// The final null marks the end for exec.
std::vector<char*> c_strings(std::vector<std::string>& list) {
    std::vector<char*> out;
    out.reserve(list.size() + 1);
    for (auto& s : list) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Splits a wait status: exit(3) gives code 3 and signal 0, a death by SIGKILL gives code 0 and
// signal 9. A code of 0 alone therefore does not mean success.
ExitStatus decode(int status) {
    if (WIFSIGNALED(status)) return ExitStatus{0, WTERMSIG(status)};
    if (WIFEXITED(status)) return ExitStatus{WEXITSTATUS(status), 0};
    return ExitStatus{status, 0};
}

SysResult<ExitStatus> wait_pid(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return sys_fail("waitpid");
    }
    return decode(status);
}

// The program as posix_spawn wants it: a path, looked up on the child's PATH (else ours).
SysResult<std::string> resolve(const Command& c) {
    if (c.program.empty()) return sys_fail("posix_spawn", ENOENT);
    // A relative path with a slash is not resolved here: the child runs it after its chdir, so it
    // counts from c.cwd.
    if (c.program.find('/') != std::string::npos) return c.program;
    std::optional<std::filesystem::path> found;
    // A PATH in the command's environment wins, even an empty one; ours is searched when it has
    // none.
    if (auto path = get_env(c.env, "PATH")) found = find_on_path(c.program, *path);
    else found = find_on_path(c.program);
    if (!found) return sys_fail("posix_spawn", ENOENT);
    return found->string();
}

// posix_spawn's attribute and file-action objects, destroyed with the scope.
struct SpawnPlan {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnPlan() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnPlan() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnPlan(const SpawnPlan&) = delete;
    SpawnPlan& operator=(const SpawnPlan&) = delete;
};

// A descriptor that is safe to dup2 onto 0, 1 or 2: one below 3 could be overwritten by an
// earlier dup2 of the same plan (when our own standard streams are closed).
SysResult<Fd> above_stdio(Fd fd) {
    if (fd.get() >= 3) return fd;
    // Takes the lowest free number from 3 up; the old descriptor closes with the parameter that
    // owns it. An empty Fd fails here with EBADF.
    int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return sys_fail("fcntl");
    return Fd(moved);
}

// Starts the child; `kept` are our ends of the pipes, indexed by the stream.
SysResult<pid_t> start(const Command& c, SpawnOptions& o, Fd (&kept)[3]) {
    auto program = resolve(c);
    if (!program) return std::unexpected(program.error());
    SpawnPlan plan;
    // Holds the child's ends open until posix_spawn returns, then closes them. If we kept the
    // write end of an output pipe, reading it would never reach the end.
    Fd child_ends[3];
    Stdio* streams[3] = {&o.in, &o.out, &o.err};
    for (int n = 0; n < 3; ++n) {
        Stdio& s = *streams[n];
        if (auto* p = std::get_if<Stdio::Path>(&s.how)) {
            // File actions run in the order they are added, so this open comes before the chdir
            // and a relative path counts from our own folder.
            posix_spawn_file_actions_addopen(&plan.actions, n, p->path.c_str(), p->flags, p->mode);
        } else if (std::holds_alternative<Stdio::Closed>(s.how)) {
            posix_spawn_file_actions_addclose(&plan.actions, n);
        } else if (std::holds_alternative<Stdio::Null>(s.how)) {
            posix_spawn_file_actions_addopen(&plan.actions, n, "/dev/null", n == 0 ? O_RDONLY : O_WRONLY, 0);
        } else if (std::holds_alternative<Stdio::MakePipe>(s.how)) {
            auto pipe = make_pipe();
            if (!pipe) return std::unexpected(pipe.error());
            Fd theirs = n == 0 ? std::move(pipe->read) : std::move(pipe->write);
            kept[n] = n == 0 ? std::move(pipe->write) : std::move(pipe->read);
            auto safe = above_stdio(std::move(theirs));
            if (!safe) return std::unexpected(safe.error());
            child_ends[n] = std::move(*safe);
        } else if (auto* fd = std::get_if<Fd>(&s.how)) {
            auto safe = above_stdio(std::move(*fd));
            if (!safe) return std::unexpected(safe.error());
            child_ends[n] = std::move(*safe);
        }
        // dup2 makes a copy without close-on-exec, so stream n survives exec while the original,
        // numbered 3 or above, does not.
        if (child_ends[n]) posix_spawn_file_actions_adddup2(&plan.actions, child_ends[n].get(), n);
    }
    // Whatever a library opened without O_CLOEXEC stays ours.
    posix_spawn_file_actions_addclosefrom_np(&plan.actions, 3);
    if (!c.cwd.empty()) posix_spawn_file_actions_addchdir_np(&plan.actions, c.cwd.c_str());

    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (o.new_session) flags |= POSIX_SPAWN_SETSID;
    // A new session already makes the child a group leader, and setpgid on a session leader fails.
    if (c.new_group && !o.new_session) {
        flags |= POSIX_SPAWN_SETPGROUP;
        // 0 makes the child's own pid the group id, which terminate relies on when it signals
        // -pid.
        posix_spawnattr_setpgroup(&plan.attr, 0);
    }
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so SIGPIPE is reset in case we ignore it.
    sigaddset(&defaults, SIGPIPE);
    // A terminal's session starts from the default dispositions: started in the background by a
    // script, we ignore SIGINT and SIGQUIT ourselves, and the shell would hand that on to every
    // program it runs, so Ctrl+C would end none of them.
    if (o.new_session)
        for (int sig = 1; sig < SIGRTMIN; ++sig)
            if (sig != SIGKILL && sig != SIGSTOP) sigaddset(&defaults, sig);
    // The empty mask undoes the block that SigpipeGuard may hold in the calling thread, which the
    // child would inherit.
    posix_spawnattr_setsigmask(&plan.attr, &none);
    posix_spawnattr_setsigdefault(&plan.attr, &defaults);
    posix_spawnattr_setflags(&plan.attr, flags);

    std::vector<std::string> argv_s;
    argv_s.reserve(c.args.size() + 1);
    argv_s.push_back(c.program);
    argv_s.insert(argv_s.end(), c.args.begin(), c.args.end());
    std::vector<std::string> env_s = c.env;
    auto argv = c_strings(argv_s);
    auto envp = c_strings(env_s);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, program->c_str(), &plan.actions, &plan.attr, argv.data(), envp.data());
    // posix_spawn returns the error number and need not set errno.
    if (rc != 0) return sys_fail("posix_spawn", rc);
    return pid;
}

// Ends a running child: SIGKILL, or for a group leader SIGTERM to the group, up to `grace` for
// the child to end, then SIGKILL to whatever is left of the group. The child stays unreaped until
// wait_pid, so neither its pid nor its group id can be reused in between.
void terminate(pid_t pid, bool group, std::chrono::milliseconds grace) {
    if (!group) {
        ::kill(pid, SIGKILL);
        return;
    }
    auto send = [&](int sig) { ::kill(-pid, sig); };
    send(SIGTERM);
    // A pidfd wakes us the moment the child ends; without one, look every few milliseconds.
    Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    const auto until = Clock::now() + grace;
    while (Clock::now() < until) {
        siginfo_t info{};
        // WNOWAIT looks without reaping. With WNOHANG a running child also gives 0, but leaves
        // si_pid at 0, hence the second test.
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            break;
        if (pidfd) {
            // Rounding up keeps a rest of 0.3 ms from becoming a timeout of 0, which would make
            // the loop spin.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
            pollfd p{pidfd.get(), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0)));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Sent even when the child ended in time, for group members that outlived it.
    send(SIGKILL);
}

// Blocks SIGPIPE in this thread while we write to a child's standard input, so a child that
// exits without reading it gives EPIPE instead of ending us; a SIGPIPE we caused is consumed.
class SigpipeGuard {
public:
    SigpipeGuard() {
        sigset_t pipe_set;
        sigemptyset(&pipe_set);
        sigaddset(&pipe_set, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE pending from before is not ours to consume, so the destructor then leaves it.
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_set, &old_);
    }
    ~SigpipeGuard() {
        if (!was_pending_) {
            sigset_t pipe_set;
            sigemptyset(&pipe_set);
            sigaddset(&pipe_set, SIGPIPE);
            timespec zero{};
            // Has to come before the old mask returns, since unblocking a pending SIGPIPE would
            // deliver it. The zero timeout makes the call return at once when none is left.
            while (sigtimedwait(&pipe_set, nullptr, &zero) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t old_;
    bool was_pending_ = false;
};

}  // namespace

std::string ExitStatus::text() const {
    if (signal != 0) return "signal: " + std::to_string(signal);
    return "exit code: " + std::to_string(code);
}

SysResult<Output> run(const Command& command) {
    SpawnOptions options;
    options.in = command.input ? Stdio::pipe() : Stdio::null();
    options.out = Stdio::pipe();
    options.err = command.discard_err ? Stdio::null() : Stdio::pipe();
    std::optional<SigpipeGuard> sigpipe;
    if (command.input) sigpipe.emplace();
    Fd ends[3];
    auto pid = start(command, options, ends);
    if (!pid) return std::unexpected(pid.error());

    Output result;
    std::string_view input = command.input ? std::string_view(*command.input) : std::string_view();
    if (ends[0]) {
        int fl = ::fcntl(ends[0].get(), F_GETFL);
        // With a blocking write of more than the pipe holds, we would not read output while the
        // child waits for us to read it, and neither would go on.
        if (fl >= 0) ::fcntl(ends[0].get(), F_SETFL, fl | O_NONBLOCK);
        if (input.empty()) ends[0].reset();
    }
    const auto deadline = command.deadline ? std::optional(Clock::now() + *command.deadline) : std::nullopt;
    std::string* sinks[3] = {nullptr, &result.out, &result.err};
    const std::size_t caps[3] = {0, command.out_cap, command.err_cap};
    bool* truncated[3] = {nullptr, &result.out_truncated, &result.err_truncated};
    char buf[65536];
    while (ends[0] || ends[1] || ends[2]) {
        pollfd fds[3];
        int which[3];
        int count = 0;
        for (int n = 0; n < 3; ++n) {
            if (!ends[n]) continue;
            fds[count] = {ends[n].get(), static_cast<short>(n == 0 ? POLLOUT : POLLIN), 0};
            // Maps the packed poll entries back to streams: once input is done, entry 0 is stream
            // 1 and entry 1 is stream 2.
            which[count++] = n;
        }
        int timeout = -1;
        if (deadline) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            timeout = left > 0 ? static_cast<int>(std::min<long long>(left, 1 << 30)) : 0;
        }
        // poll does not see the flag change, so it waits at most 50 ms before the flag is looked
        // at again.
        if (command.cancel) timeout = timeout < 0 ? 50 : std::min(timeout, 50);
        int ready = ::poll(fds, static_cast<nfds_t>(count), timeout);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;  // cannot happen with valid descriptors; reap below
        // Looked at before the deadline, so a run that is both cancelled and late reports
        // cancelled.
        if (command.cancel && command.cancel->load()) {
            for (auto& e : ends) e.reset();
            terminate(*pid, command.new_group, command.kill_grace);
            result.cancelled = true;
            break;
        }
        if (ready == 0 && deadline && Clock::now() >= *deadline) {
            for (auto& e : ends) e.reset();
            terminate(*pid, command.new_group, command.kill_grace);
            result.timed_out = true;
            break;  // a grandchild may hold the pipes open; stop reading them
        }
        bool stop = false;
        for (int i = 0; i < count; ++i) {
            const int n = which[i];
            // A hangup still goes to read, which returns the data left in the pipe before it
            // returns 0.
            if (!(fds[i].revents & (POLLIN | POLLOUT | POLLHUP | POLLERR | POLLNVAL))) continue;
            if (n == 0) {
                ssize_t w = ::write(ends[0].get(), input.data(), input.size());
                if (w < 0 && (errno == EINTR || errno == EAGAIN)) continue;
                if (w < 0) {  // EPIPE: the child stopped reading
                    ends[0].reset();
                    continue;
                }
                input.remove_prefix(static_cast<std::size_t>(w));
                if (input.empty()) ends[0].reset();
                continue;
            }
            ssize_t r = ::read(ends[n].get(), buf, sizeof buf);
            if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (r <= 0) {
                ends[n].reset();
                continue;
            }
            // The callback gets each chunk as read, without regard to out_cap, and nothing is kept
            // in result.out. The view holds just during the call, since buf is reused.
            if (n == 1 && command.on_out) {
                if (!command.on_out(std::string_view(buf, static_cast<std::size_t>(r)))) {
                    stop = true;
                    break;
                }
                continue;
            }
            std::string& sink = *sinks[n];
            // With a cap of 100, 90 bytes kept and 30 read, 10 are appended and the output is
            // marked truncated. The rest is read and dropped, so the child does not block on a
            // full pipe.
            std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(r), caps[n] - std::min(caps[n], sink.size()));
            sink.append(buf, take);
            if (take < static_cast<std::size_t>(r)) *truncated[n] = true;
        }
        if (stop) {
            for (auto& e : ends) e.reset();
            terminate(*pid, command.new_group, command.kill_grace);
            result.stopped = true;
            break;
        }
    }
    // Closed before waiting, so a child still writing to a pipe that nobody reads gets an error
    // instead of blocking.
    for (auto& e : ends) e.reset();
    auto status = wait_pid(*pid);
    if (!status) return std::unexpected(status.error());
    result.status = *status;
    return result;
}

// start moves descriptors out of options, hence the parameter by value. A stream that is not a
// pipe leaves its Fd in the Child empty.
SysResult<Child> spawn(const Command& command, SpawnOptions options) {
    Fd ends[3];
    auto pid = start(command, options, ends);
    if (!pid) return std::unexpected(pid.error());
    Child child;
    child.pid_ = *pid;
    child.in_ = std::move(ends[0]);
    child.out_ = std::move(ends[1]);
    child.err_ = std::move(ends[2]);
    return child;
}

Child::Child(Child&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)), status_(std::move(o.status_)), in_(std::move(o.in_)), out_(std::move(o.out_)),
      err_(std::move(o.err_)) {}

Child& Child::operator=(Child&& o) noexcept {
    if (this != &o) {
        // The child held so far is killed and reaped before its pid is overwritten, or nobody
        // could reap it.
        if (running()) stop(std::chrono::milliseconds(0));
        pid_ = std::exchange(o.pid_, -1);
        status_ = std::move(o.status_);
        in_ = std::move(o.in_);
        out_ = std::move(o.out_);
        err_ = std::move(o.err_);
    }
    return *this;
}

Child::~Child() {
    if (running()) stop(std::chrono::milliseconds(0));
}

// Reaping happens once: the status is kept and pid_ becomes -1, so later calls answer from status_
// and no signal reaches a reused pid. With neither pid nor status, as after detach, the answer is
// ECHILD.
SysResult<ExitStatus> Child::wait() {
    if (status_) return *status_;
    if (pid_ <= 0) return sys_fail("waitpid", ECHILD);
    auto s = wait_pid(pid_);
    if (!s) return s;
    status_ = *s;
    pid_ = -1;
    return *s;
}

SysResult<std::optional<ExitStatus>> Child::try_wait() {
    if (status_) return status_;
    if (pid_ <= 0) return sys_fail("waitpid", ECHILD);
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return sys_fail("waitpid");
    // waitpid gives 0 while the child runs: a success holding an empty optional, distinct from an
    // error.
    if (r == 0) return std::optional<ExitStatus>();
    status_ = decode(status);
    pid_ = -1;
    return status_;
}

void Child::kill(int signal) {
    // The test matters: kill with -1 would signal every process we are allowed to signal.
    if (pid_ > 0) ::kill(pid_, signal);
}

ExitStatus Child::stop(std::chrono::milliseconds grace) {
    if (status_) return *status_;
    if (pid_ <= 0) return ExitStatus{};
    // A grace of zero skips SIGTERM and goes straight to SIGKILL, as the destructor asks.
    if (grace.count() > 0) {
        ::kill(pid_, SIGTERM);
        const auto until = Clock::now() + grace;
        while (Clock::now() < until) {
            auto s = try_wait();
            if (!s) break;
            if (*s) return **s;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ::kill(pid_, SIGKILL);
    auto s = wait();
    return s ? *s : ExitStatus{0, SIGKILL};
}

void Child::detach() {
    if (pid_ <= 0) return;
    // Cleared first so that the destructor does not stop the child; the thread takes over reaping
    // by pid.
    pid_t pid = std::exchange(pid_, -1);
    try {
        std::thread([pid] { (void)wait_pid(pid); }).detach();
    } catch (...) {
        // No thread to spare: the child stays a zombie until we exit, which harms nobody.
    }
}

std::vector<std::string> current_environment() {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
    return out;
}

void set_env(std::vector<std::string>& env, std::string_view name, std::string_view value) {
    // Drops duplicates too, leaving one entry for the name. name and value must not point into
    // env, which changes before they are copied.
    unset_env(env, name);
    std::string entry;
    entry.reserve(name.size() + 1 + value.size());
    entry.append(name).append("=").append(value);
    env.push_back(std::move(entry));
}

void unset_env(std::vector<std::string>& env, std::string_view name) {
    std::erase_if(env, [&](const std::string& e) { return env_named(e, name); });
}

// The first match counts. "A=" gives an empty view, not none. The view points into env, so it must
// not be used after that entry changes or moves.
std::optional<std::string_view> get_env(const std::vector<std::string>& env, std::string_view name) {
    for (const auto& e : env)
        if (env_named(e, name)) return std::string_view(e).substr(name.size() + 1);
    return std::nullopt;
}

}  // namespace platform

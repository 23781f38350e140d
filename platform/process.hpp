#pragma once
// Running other programs: `run` for a command whose output we want, `spawn` for a child that lives on.
//
// A `Command` names the program, its arguments (without the program name), the folder it starts
// in and exactly the environment it gets: nothing of ours leaks into it unless it is listed, so
// callers build it from `current_environment()` with `set_env`/`unset_env`, or from nothing. A
// program name without "/" is looked up on the PATH of that environment (else ours). Children
// start with every descriptor above 2 closed, an empty signal mask and SIGPIPE at its default,
// and standard input from `input` (else the null device).
//
//     auto out = NB_TRY(platform::run({.program = "git", .args = {"rev-parse", "HEAD"}, .cwd = repo,
//                                      .env = platform::current_environment(),
//                                      .deadline = std::chrono::seconds(30)}));
//     if (!out.status.success()) return base::fail("git rev-parse: {}", out.err);
//
// `run` reads standard output and error together, keeps at most `out_cap`/`err_cap` bytes of each
// (reading on, so the child never blocks on a full pipe, and marking the output truncated) and,
// past the deadline, kills the child and reports `timed_out`. `spawn` starts a long-lived child
// with each standard stream chosen (null device, ours, a pipe, a descriptor, or a path opened in the
// child, which with `new_session` makes a terminal the child's controlling one); the `Child`
// handle waits for it, and kills and reaps it when dropped unless it was `detach`ed.
#include <atomic>
#include <chrono>
#include <memory>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <variant>
#include <vector>

#include "platform/fd.hpp"

namespace platform {

// How a child ended.
struct ExitStatus {
    int code = 0;    // the exit code, when it exited
    int signal = 0;  // the signal that ended it, else 0

    bool success() const { return signal == 0 && code == 0; }
    // As shells count: the exit code, or 128 + the signal number.
    int shell_code() const { return signal != 0 ? 128 + signal : code; }
    // "exit code: 3" or "signal: 9"
    std::string text() const;
    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

struct Command {
    std::string program{};
    std::vector<std::string> args{};  // without the program name
    std::filesystem::path cwd{};    // empty: ours
    std::vector<std::string> env{};  // "NAME=value" entries, exactly what the child gets
    std::optional<std::string> input{};  // written to standard input, then closed (run only)
    std::optional<std::chrono::milliseconds> deadline{};  // run only; none waits for the child's end
    std::size_t out_cap = std::size_t{64} << 20;  // run only
    std::size_t err_cap = std::size_t{4} << 20;   // run only
    bool discard_err = false;  // run only: standard error goes to the null device, not a pipe
    // run only: standard output is handed over in chunks instead of kept in `Output::out`;
    // returning false stops the child (`Output::stopped`).
    std::function<bool(std::string_view)> on_out = {};
    // The child leads a process group of its own, so a deadline or a stop ends everything it
    // started too: SIGTERM to the group, SIGKILL `kill_grace` later.
    bool new_group = false;
    std::chrono::milliseconds kill_grace{2000};
    // run only: raised from another thread, it stops the child as a deadline would (looked at
    // every 50 ms), so work nobody waits for any more does not run to its end.
    std::shared_ptr<const std::atomic<bool>> cancel{};
};

struct Output {
    ExitStatus status;
    std::string out;
    std::string err;
    bool timed_out = false;
    bool stopped = false;  // `on_out` asked to stop
    bool cancelled = false;  // `cancel` was raised
    bool out_truncated = false;
    bool err_truncated = false;
};

// Runs the command to its end (or its deadline). Fails only when the child cannot be started or
// waited for; a child that fails reports that in `status`. A program that cannot be found fails
// with "posix_spawn: No such file or directory (os error 2)".
SysResult<Output> run(const Command& command);

// Where a child's standard stream goes.
struct Stdio {
    struct Null {};
    struct Closed {};
    struct Inherit {};
    struct MakePipe {};
    struct Path {
        std::filesystem::path path;
        int flags;
        mode_t mode;
    };
    std::variant<Null, Closed, Inherit, MakePipe, Fd, Path> how;

    static Stdio null() { return {Null{}}; }
    // No descriptor at all: what a program sees when started with the stream closed.
    static Stdio closed() { return {Closed{}}; }
    static Stdio inherit() { return {Inherit{}}; }
    static Stdio pipe() { return {MakePipe{}}; }
    static Stdio from(Fd fd) { return {std::move(fd)}; }
    // Opened in the child (after the new session, when there is one).
    static Stdio open(std::filesystem::path path, int flags, mode_t mode = 0600) {
        return {Path{std::move(path), flags, mode}};
    }
};

struct SpawnOptions {
    Stdio in = Stdio::null();
    Stdio out = Stdio::null();
    Stdio err = Stdio::null();
    bool new_session = false;  // setsid(2) in the child
};

class Child {
public:
    Child() = default;
    Child(Child&& o) noexcept;
    Child& operator=(Child&& o) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // A child neither waited for nor detached is killed and reaped.
    ~Child();

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0; }

    // Our ends of the streams spawned with `Stdio::pipe()`.
    Fd& in() { return in_; }
    Fd& out() { return out_; }
    Fd& err() { return err_; }

    // Waits for the child's end (once; later calls return the same status).
    SysResult<ExitStatus> wait();
    // The status when the child has ended, else nothing; never blocks.
    SysResult<std::optional<ExitStatus>> try_wait();
    // Sends a signal while the child is ours; does nothing after it was reaped.
    void kill(int signal);
    // Asks with SIGTERM, waits up to `grace`, then SIGKILL; reaps.
    ExitStatus stop(std::chrono::milliseconds grace = std::chrono::seconds(5));
    // Lets the child live on; a background thread reaps it when it ends.
    void detach();

private:
    friend SysResult<Child> spawn(const Command&, SpawnOptions);
    pid_t pid_ = -1;
    std::optional<ExitStatus> status_;
    Fd in_, out_, err_;
};

SysResult<Child> spawn(const Command& command, SpawnOptions options = {});

// Our own environment as "NAME=value" entries.
std::vector<std::string> current_environment();
// Replaces (or adds) NAME's entry.
void set_env(std::vector<std::string>& env, std::string_view name, std::string_view value);
// Removes NAME's entries.
void unset_env(std::vector<std::string>& env, std::string_view name);
// NAME's value in an environment list.
std::optional<std::string_view> get_env(const std::vector<std::string>& env, std::string_view name);

}  // namespace platform

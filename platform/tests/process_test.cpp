/*
 * Drives the platform's process layer with real programs, mostly small /bin/sh scripts, and checks
 * what the kernel reports about them. The Fd test covers the ownership that the pipes and streams
 * build on. The Run tests hand a Command to platform::run, which blocks until the child is done or
 * is ended by a deadline, a callback or a cancel flag, and returns status and output together. The
 * Spawn tests get a child handle back at once and do the reading, waiting and stopping themselves.
 * Many scripts look at their own entries under /proc, so those tests need Linux.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/fd.hpp"
#include "platform/process.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_view_literals;
using platform::Command;

namespace {

// The folder name carries the process id, so an earlier process with the same id may have left one
// behind; it is cleared first. The caller removes the folder when done.
fs::path temp_dir(const std::string& name) {
    fs::path dir = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The child gets only the environment listed here, so PATH has to be given for the script to find
// its tools.
Command sh(std::string script) {
    return Command{.program = "/bin/sh", .args = {"-c", std::move(script)}, .env = {"PATH=/usr/bin:/bin"}};
}

// Signal 0 delivers nothing and only tests whether the process can be signalled. A zombie still
// counts as alive, so false for our own child means that it has also been reaped.
bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

}  // namespace

TEST(Fd, OwnsAndClosesOnce) {
    auto pipe = platform::make_pipe();
    ASSERT_TRUE(pipe);
    // The bare number is kept so that the kernel can be asked about the descriptor after its owner
    // has let go of it.
    const int r = pipe->read.get();
    EXPECT_TRUE(::fcntl(r, F_GETFD) & FD_CLOEXEC);
    platform::Fd moved = std::move(pipe->read);
    EXPECT_FALSE(pipe->read.valid());
    EXPECT_EQ(moved.get(), r);
    moved = platform::Fd();
    EXPECT_EQ(::fcntl(r, F_GETFD), -1);  // closed by the assignment
    // After release the caller owns the number, hence the explicit close below.
    int raw = pipe->write.release();
    EXPECT_FALSE(pipe->write);
    EXPECT_NE(::fcntl(raw, F_GETFD), -1);  // released, not closed
    ::close(raw);

    auto missing = platform::Fd::open("/nonexistent/nb-fd", O_RDONLY);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "open: No such file or directory (os error 2)");
    auto null = platform::Fd::open("/dev/null", O_RDONLY);
    ASSERT_TRUE(null);
    EXPECT_TRUE(::fcntl(null->get(), F_GETFD) & FD_CLOEXEC);
    auto copy = null->dup();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->get(), null->get());
    // A plain dup() would clear close-on-exec on the copy; this one must keep it.
    EXPECT_TRUE(::fcntl(copy->get(), F_GETFD) & FD_CLOEXEC);
}

TEST(Run, StatusOutputAndError) {
    // The status pair is exit code, then signal: {3, 0} is a normal exit with 3 and {0, 9} a death
    // by signal 9.
    struct Case {
        const char* script;
        platform::ExitStatus status;
        // A string_view carries its length, so the expected output can contain a NUL, as the
        // printf case needs.
        std::string_view out;
        std::string_view err;
    } cases[] = {
        {"echo hello", {0, 0}, "hello\n", ""},
        {"echo oops >&2; exit 3", {3, 0}, "", "oops\n"},
        {"printf 'a\\0b'", {0, 0}, "a\0b"sv, ""},
        {"kill -9 $$", {0, 9}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto out = platform::run(sh(c.script));
        ASSERT_TRUE(out) << out.error().message();
        EXPECT_EQ(out->status, c.status);
        EXPECT_EQ(out->out, c.out);
        EXPECT_EQ(out->err, c.err);
        EXPECT_FALSE(out->timed_out);
    }
    // Follows the shell convention of 128 plus the signal: 128 + 9 = 137.
    EXPECT_EQ((platform::ExitStatus{0, 9}).shell_code(), 137);
    EXPECT_EQ((platform::ExitStatus{0, 9}).text(), "signal: 9");
    EXPECT_EQ((platform::ExitStatus{3, 0}).text(), "exit code: 3");
}

TEST(Run, DiscardedErrorGoesToTheNullDevice) {
    // readlink inherits the shell's standard error, so the link it prints shows where that stream
    // really leads.
    Command c = sh("echo out; echo err >&2; readlink /proc/self/fd/2 >&1");
    c.discard_err = true;
    auto out = platform::run(c);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->out, "out\n/dev/null\n");
    EXPECT_EQ(out->err, "");
}

TEST(Run, ExactlyTheGivenEnvironment) {
    // Set only in this process: if the child inherited anything, the variable would show up in the
    // exact comparison below.
    setenv("NB_PARENT_ONLY", "leak", 1);
    // env is run directly because a shell in between could add variables of its own, such as PWD.
    auto out = platform::run(Command{.program = "/usr/bin/env", .env = {"A=1", "B=two words"}});
    unsetenv("NB_PARENT_ONLY");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->out, "A=1\nB=two words\n");

    std::vector<std::string> env = {"X=1", "PATH=/bin", "Y=2"};
    platform::set_env(env, "X", "3");
    platform::unset_env(env, "Y");
    // A replaced variable moves to the end: X=1 was first, and X=3 now follows PATH.
    EXPECT_EQ(env, (std::vector<std::string>{"PATH=/bin", "X=3"}));
    EXPECT_EQ(platform::get_env(env, "PATH"), "/bin");
    // PAT is a prefix of PATH; a lookup has to match the whole name up to the equals sign.
    EXPECT_EQ(platform::get_env(env, "PAT"), std::nullopt);
}

TEST(Run, ProgramLookedUpOnTheChildsPath) {
    fs::path dir = temp_dir("nb-run-path");
    // The stream closes at the end of the statement. Linux refuses to execute a file that is still
    // open for writing.
    std::ofstream(dir / "nb-tool") << "#!/bin/sh\necho tool \"$1\" in \"$(pwd)\"\n";
    ::chmod((dir / "nb-tool").c_str(), 0755);
    fs::create_directories(dir / "work");
    // The tool's folder is only on the PATH given to the child, so finding it proves that this
    // process's own PATH was not the one searched.
    auto out = platform::run(Command{
        .program = "nb-tool", .args = {"x y"}, .cwd = dir / "work", .env = {"PATH=/usr/bin:/bin:" + dir.string()}});
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->out, "tool x y in " + (dir / "work").string() + "\n");

    auto missing = platform::run(Command{.program = "nb-no-such-tool", .env = {"PATH=" + dir.string()}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "posix_spawn: No such file or directory (os error 2)");
    // The program exists here, so the failure comes from the working folder; it is reported under
    // the same call name as a missing program.
    auto bad_cwd = platform::run(Command{.program = "/bin/true", .cwd = dir / "absent"});
    ASSERT_FALSE(bad_cwd);
    EXPECT_EQ(bad_cwd.error().call, "posix_spawn");
    fs::remove_all(dir);
}

TEST(Run, DescriptorsAboveTwoAreClosedInTheChild) {
    // Opened without close-on-exec, as a careless library would.
    int leaky = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 0);
    // dup2 leaves close-on-exec off on the new descriptor, so 100 would survive into the child
    // unless it is closed on purpose.
    ASSERT_EQ(::dup2(leaky, 100), 100);
    auto out = platform::run(sh("for fd in 0 1 2 100; do [ -e /proc/$$/fd/$fd ] && printf '%s ' $fd; done"));
    ::close(100);
    ::close(leaky);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->out, "0 1 2 ");
}

TEST(Run, SignalsStartAtTheirDefaults) {
    // SIGPIPE is ignored and SIGUSR1 blocked in this process, because both states normally pass
    // through exec to a child.
    auto old = std::signal(SIGPIPE, SIG_IGN);
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    sigset_t saved;
    pthread_sigmask(SIG_BLOCK, &block, &saved);
    // exec: the shell's own mask flickers while it forks a command, grep's own does not.
    auto out = platform::run(sh("exec grep -E '^Sig(Blk|Ign)' /proc/self/status"));
    // Both settings are restored before the first assertion, which could return early and leave
    // them changed for later tests.
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    std::signal(SIGPIPE, old);
    ASSERT_TRUE(out);
    // Bit 13 (SIGPIPE) of SigIgn and bit 10 (SIGUSR1) of SigBlk are clear.
    EXPECT_NE(out->out.find("SigBlk:\t0000000000000000"), std::string::npos) << out->out;
    // The label with its tab is 8 characters long and 16 hex digits follow. Signal n is bit n - 1,
    // so SIGPIPE (13) is tested with 1 << 12.
    auto ign = out->out.substr(out->out.find("SigIgn:\t") + 8, 16);
    EXPECT_EQ(std::stoull(ign, nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u) << out->out;
}

TEST(Run, DeadlineKillsTheChild) {
    // exec lets sleep take over the shell's process id, so the kill reaches the program that holds
    // the pipes.
    Command c = sh("echo before; exec sleep 30");
    c.deadline = 200ms;
    auto out = platform::run(c);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->timed_out);
    EXPECT_EQ(out->status, (platform::ExitStatus{0, SIGKILL}));
    EXPECT_EQ(out->out, "before\n");

    // A grandchild that keeps the pipes open does not hold us past the deadline.
    Command held = sh("sleep 3 & echo started");
    // The shell exits right after the echo, but the sleep has inherited its output, so end of file
    // would come only after 3 s.
    held.deadline = 300ms;
    auto held_out = platform::run(held);
    ASSERT_TRUE(held_out);
    EXPECT_TRUE(held_out->timed_out);
    EXPECT_EQ(held_out->out, "started\n");

    Command quick = sh("echo done");
    quick.deadline = 10s;
    auto quick_out = platform::run(quick);
    ASSERT_TRUE(quick_out);
    EXPECT_FALSE(quick_out->timed_out);
    EXPECT_TRUE(quick_out->status.success());
}

TEST(Run, OutputCapsKeepTheChildRunning) {
    // Both streams carry far more than a pipe usually holds, so a reader that stopped at its cap
    // would leave the child blocked in write.
    Command c = sh("head -c 3000000 /dev/zero; head -c 500000 /dev/zero >&2; echo end >&2");
    c.out_cap = 1000;
    // Exactly what the script writes there: 500000 zeros plus the 4 bytes of "end" and its
    // newline. Output that just fits the cap must not be marked truncated.
    c.err_cap = 500004;
    auto out = platform::run(c);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->status.success());  // read to the end, never blocked on a full pipe
    EXPECT_EQ(out->out.size(), 1000u);
    EXPECT_TRUE(out->out_truncated);
    EXPECT_EQ(out->err.size(), 500004u);
    EXPECT_FALSE(out->err_truncated);
    EXPECT_TRUE(out->err.ends_with("end\n"));
}

TEST(Run, InputGoesToStandardInput) {
    // 3 MiB is far more than a pipe usually holds. cat writes while it reads, so run has to feed
    // and drain it in turn, or both sides would block for good.
    std::string big(3 << 20, 'x');
    // The line breaks make the data uneven, so lost or swapped pieces can show up and not only a
    // wrong length.
    for (std::size_t i = 0; i < big.size(); i += 4099) big[i] = '\n';
    Command c{.program = "/bin/cat", .input = big};
    auto out = platform::run(c);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->out, big);

    // A child that never reads its input neither blocks us nor ends us with SIGPIPE.
    Command ignores{.program = "/bin/true", .input = big};
    auto ignored = platform::run(ignores);
    ASSERT_TRUE(ignored);
    EXPECT_TRUE(ignored->status.success());

    // With no input given the child sees end of file at once and does not wait on the terminal of
    // the test run.
    auto null_in = platform::run(sh("cat; echo eof"));
    ASSERT_TRUE(null_in);
    EXPECT_EQ(null_in->out, "eof\n");
}

TEST(Spawn, PipesWaitAndStop) {
    platform::SpawnOptions o;
    o.in = platform::Stdio::pipe();
    o.out = platform::Stdio::pipe();
    auto child = platform::spawn(Command{.program = "/bin/cat"}, std::move(o));
    ASSERT_TRUE(child) << child.error().message();
    auto waited = child->try_wait();
    ASSERT_TRUE(waited);
    // The outer result says that the call worked, the inner one whether the child has ended. cat
    // is still waiting for input, so the inner one is empty.
    EXPECT_FALSE(*waited);
    ASSERT_EQ(::write(child->in().get(), "ping", 4), 4);
    // Closing our write end is what gives cat its end of file; without it the read loop below
    // would never finish.
    child->in().reset();
    std::string got;
    char buf[64];
    for (ssize_t n; (n = ::read(child->out().get(), buf, sizeof buf)) > 0;) got.append(buf, n);
    EXPECT_EQ(got, "ping");
    auto status = child->wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->success());
    EXPECT_FALSE(child->running());
    EXPECT_TRUE(child->wait());  // the same status again

    auto sleeper = platform::spawn(Command{.program = "/bin/sleep", .args = {"30"}});
    ASSERT_TRUE(sleeper);
    // sleep dies of the polite signal well within the 2 s, so the status shows SIGTERM and not
    // SIGKILL.
    EXPECT_EQ(sleeper->stop(2s), (platform::ExitStatus{0, SIGTERM}));
}

TEST(Spawn, DroppedChildIsKilledAndDetachedOneLivesOn) {
    // Declared outside the block so that the process can still be checked once its handle has been
    // destroyed.
    pid_t pid;
    {
        auto child = platform::spawn(Command{.program = "/bin/sleep", .args = {"30"}});
        ASSERT_TRUE(child);
        pid = child->pid();
        EXPECT_TRUE(alive(pid));
    }
    EXPECT_FALSE(alive(pid));  // killed and reaped, no zombie left

    auto child = platform::spawn(Command{.program = "/bin/sleep", .args = {"0.2"}});
    ASSERT_TRUE(child);
    pid = child->pid();
    child->detach();
    // After detach the handle no longer speaks for the child, although the process itself is still
    // running.
    EXPECT_FALSE(child->running());
    EXPECT_TRUE(alive(pid));
    for (int i = 0; i < 500 && alive(pid); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(alive(pid));  // ended and reaped by the background thread
}

TEST(Spawn, StreamsToDescriptorsPathsAndNewSession) {
    fs::path dir = temp_dir("nb-spawn");
    auto log = platform::Fd::open(dir / "log", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_TRUE(log);
    platform::SpawnOptions o;
    // No mode is passed here, so the 0600 checked further down comes from the platform code and
    // not from this call.
    o.out = platform::Stdio::open(dir / "out", O_WRONLY | O_CREAT | O_TRUNC);
    o.err = platform::Stdio::from(std::move(*log));
    o.new_session = true;
    // Field 6 of the stat file is the session id. Cutting at spaces works because the program name
    // in field 2 contains none.
    auto child = platform::spawn(sh("echo $$ $(cut -d' ' -f6 /proc/$$/stat); echo to-log >&2"), std::move(o));
    ASSERT_TRUE(child);
    // The files are read only after the child has ended, when both lines are sure to be written.
    ASSERT_TRUE(child->wait());
    std::ifstream out(dir / "out");
    std::string pid, sid;
    out >> pid >> sid;
    EXPECT_EQ(pid, sid);  // the leader of its own session
    std::ifstream err(dir / "log");
    std::string line;
    std::getline(err, line);
    EXPECT_EQ(line, "to-log");
    struct stat st{};
    ASSERT_EQ(::stat((dir / "out").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // created with the mode asked for

    // A closed stream is no descriptor at all.
    platform::SpawnOptions closed;
    // Closed differs from discarded: descriptor 1 must not exist in the child, so the script
    // reports through standard error instead.
    closed.out = platform::Stdio::closed();
    closed.err = platform::Stdio::pipe();
    auto c = platform::spawn(sh("if [ -e /proc/$$/fd/1 ]; then echo open >&2; else echo closed >&2; fi"), std::move(closed));
    ASSERT_TRUE(c);
    std::string said;
    char buf[64];
    for (ssize_t n; (n = ::read(c->err().get(), buf, sizeof buf)) > 0;) said.append(buf, n);
    EXPECT_EQ(said, "closed\n");
    fs::remove_all(dir);
}

TEST(Run, OutputToACallbackThatMayStop) {
    std::string seen;
    Command c = sh("echo one; echo two; exec sleep 30");
    // A chunk can end anywhere, even inside a word, so the search runs over all the text so far
    // and not just the newest piece.
    c.on_out = [&](std::string_view chunk) {
        seen.append(chunk);
        return seen.find("two") == std::string::npos;
    };
    // Shorter than the sleep of 30 s, so if the callback's answer were ignored the run would end
    // as timed out and fail the checks below.
    c.deadline = 20s;
    auto out = platform::run(c);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->stopped);
    EXPECT_FALSE(out->timed_out);
    EXPECT_EQ(seen, "one\ntwo\n");
    // Output handed to the callback is not collected a second time in the result.
    EXPECT_TRUE(out->out.empty());

    std::string all;
    Command whole = sh("seq 1 20000");
    whole.on_out = [&](std::string_view chunk) {
        all.append(chunk);
        return true;
    };
    auto done = platform::run(whole);
    ASSERT_TRUE(done);
    EXPECT_FALSE(done->stopped);
    EXPECT_TRUE(done->status.success());
    // 9 lines of 2 bytes, 90 of 3, 900 of 4, 9000 of 5 and 10001 of 6, newlines included: 18 + 270
    // + 3600 + 45000 + 60006 = 108894.
    EXPECT_EQ(all.size(), 108894u);
}

TEST(Run, ANewGroupEndsEverythingTheChildStarted) {
    fs::path dir = temp_dir("nb-run-group");
    // The grandchild ignores nothing and holds no pipe: only the group signal can reach it.
    Command c = sh("sleep 30 >/dev/null 2>&1 & echo $! > " + (dir / "pid").string() + "; wait");
    c.new_group = true;
    c.deadline = 1s;
    auto out = platform::run(c);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->timed_out);
    // With a group of its own the child ends by SIGTERM, where the deadline test without one
    // expects SIGKILL.
    EXPECT_EQ(out->status, (platform::ExitStatus{0, SIGTERM}));
    std::ifstream in(dir / "pid");
    // Stays 0 if the file was never written, which leads to the skip below and not to a check on a
    // meaningless id.
    pid_t grandchild = 0;
    in >> grandchild;
    if (grandchild <= 0) GTEST_SKIP() << "the shell did not start its child within the second";
    // The grandchild is not ours to reap, so a zombie counts as ended too. In "42 (sleep) Z 1" the
    // state letter stands two places after the last closing parenthesis; the last one is taken
    // because a program name may contain parentheses itself.
    auto zombie_or_gone = [](pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        auto paren = text.rfind(')');
        return text.empty() || paren == std::string::npos || text.substr(paren + 2, 1) == "Z";
    };
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        gone = zombie_or_gone(grandchild);
        if (!gone) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone);
    fs::remove_all(dir);
}

TEST(Run, CancelStopsTheChild) {
    // The flag is shared by the command and the raising thread, so it lives as long as either
    // still holds it.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    platform::Command c;
    c.program = "/bin/sh";
    c.args = {"-c", "sleep 60"};
    c.deadline = 120s;
    c.new_group = true;
    c.cancel = cancel;
    // run blocks this thread, so the flag has to be raised from another one, after a delay that
    // gives the child time to start.
    std::thread raise([cancel] {
        std::this_thread::sleep_for(100ms);
        cancel->store(true);
    });
    auto out = platform::run(c);
    // Joined before any assertion: an early return would destroy a joinable thread, which ends the
    // whole program.
    raise.join();
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_TRUE(out->cancelled);
    // Cancelling is reported apart from the deadline, so a caller can tell the two endings from
    // each other.
    EXPECT_FALSE(out->timed_out);
    EXPECT_FALSE(out->status.success());
}

// A real pseudo-terminal with real programs in it.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <atomic>
#include <optional>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/pty.hpp"

namespace platform {
namespace {

PtyOptions sh(std::string script, std::filesystem::path cwd = "/") {
    return {.command = {.program = "/bin/sh", .args = {"-c", std::move(script)}, .cwd = std::move(cwd),
                        .env = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}},
            .size = {24, 80, 10, 20}};
}

// Everything the pty gives until the child ends and the terminal hangs up.
std::string read_all(Pty& pty) {
    std::string out;
    char buf[4096];
    for (;;) {
        pollfd p{pty.master(), POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) break;
        ssize_t n = ::read(pty.master(), buf, sizeof buf);
        if (n > 0) {
            out.append(buf, std::size_t(n));
        } else if (n < 0 && errno == EAGAIN) {
            continue;
        } else {
            break;
        }
    }
    return out;
}

TEST(Pty, RunsAProgramInATerminal) {
    auto pty = Pty::open(sh("stty size; [ -t 0 ] && echo tty; exit 3"));
    ASSERT_TRUE(pty) << pty.error().message();
    EXPECT_GE(pty->pidfd(), 0);
    int fl = ::fcntl(pty->master(), F_GETFL);
    EXPECT_TRUE(fl & O_NONBLOCK);
    EXPECT_TRUE(::fcntl(pty->master(), F_GETFD) & FD_CLOEXEC);
    std::string out = read_all(*pty);
    EXPECT_NE(out.find("24 80"), std::string::npos) << out;
    EXPECT_NE(out.find("tty"), std::string::npos) << out;
    auto st = pty->wait();
    ASSERT_TRUE(st);
    EXPECT_EQ(st->shell_code(), 3);
}

TEST(Pty, TheSessionStartsWithDefaultSignals) {
    // As when a script starts us in the background: SIGINT and SIGQUIT ignored.
    struct sigaction ignore {}, old_int {}, old_quit {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ignore, &old_int);
    ::sigaction(SIGQUIT, &ignore, &old_quit);
    auto status = Pty::open(sh("grep SigIgn /proc/self/status"));
    auto sleeper = Pty::open(sh("exec sleep 30"));
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGQUIT, &old_quit, nullptr);
    ASSERT_TRUE(status) << status.error().message();
    ASSERT_TRUE(sleeper) << sleeper.error().message();
    const std::string out = read_all(*status);
    const auto at = out.find("SigIgn:");
    ASSERT_NE(at, std::string::npos) << out;
    const unsigned long long ignored = std::stoull(out.substr(at + 7), nullptr, 16);
    EXPECT_EQ(ignored & ((1ull << (SIGINT - 1)) | (1ull << (SIGQUIT - 1))), 0u) << out;
    // So Ctrl+C ends the program in the terminal.
    ASSERT_EQ(::write(sleeper->master(), "\x03", 1), 1);
    auto st = sleeper->wait();
    ASSERT_TRUE(st);
    EXPECT_EQ(st->shell_code(), 128 + SIGINT);
}

TEST(Pty, ResizeClampsPixels) {
    auto pty = Pty::open(sh("sleep 5"));
    ASSERT_TRUE(pty);
    ASSERT_TRUE(pty->resize({40, 100, 9000, 18}));
    winsize w{};
    ASSERT_EQ(::ioctl(pty->master(), TIOCGWINSZ, &w), 0);
    EXPECT_EQ(w.ws_row, 40);
    EXPECT_EQ(w.ws_col, 100);
    EXPECT_EQ(w.ws_xpixel, 65535);
    EXPECT_EQ(w.ws_ypixel, 720);
    pty->hang_up(std::chrono::milliseconds(0));
}

TEST(Pty, ForegroundProgram) {
    auto pty = Pty::open(sh("exec sleep 60"));
    ASSERT_TRUE(pty);
    // During the exec the new name can be there before the new arguments: wait for both.
    const std::vector<std::string> args = {"sleep", "60"};
    std::optional<ForegroundProcess> fg;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        fg = pty->foreground();
        if (fg && fg->comm == "sleep" && fg->cmdline == args) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(fg);
    EXPECT_EQ(fg->comm, "sleep");
    EXPECT_EQ(fg->cmdline, args);
    EXPECT_EQ(fg->pgid, pty->pid());
    // Ended here, not left to the end of the run (the destructor would too, had an assertion
    // returned early).
    EXPECT_NE(pty->hang_up(std::chrono::milliseconds(0)).signal, 0);
}

// An interactive shell with job control: idle, a program in the foreground, one in the background.
TEST(Pty, ForegroundJobIsAProgramTheShellWaitsFor) {
    struct Case {
        const char* line;
        std::optional<std::string> job;
    } cases[] = {
        {"", std::nullopt},
        {"sleep 60\n", "sleep"},
        {"sleep 60 &\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto pty = Pty::open({.command = {.program = "/bin/bash", .args = {"--norc", "--noprofile", "-i"}, .cwd = "/",
                                          .env = {"PATH=/usr/bin:/bin", "PS1=ready$ ", "TERM=dumb"}},
                              .size = {24, 80, 10, 20}});
        ASSERT_TRUE(pty);
        // A job has a group of its own, which a hang-up of the shell's does not reach: it is
        // ended here, while the shell still holds it unreaped, so the id is still its.
        struct EndJob {
            pid_t group = 0;
            ~EndJob() {
                if (group > 0) ::kill(-group, SIGKILL);
            }
        } job;
        std::string seen;
        char buf[512];
        // Reads until `text` shows after `from`; false after 20 s.
        auto wait_for = [&](std::string_view text, std::size_t from = 0) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (seen.find(text, from) == std::string::npos) {
                if (std::chrono::steady_clock::now() > until) return false;
                pollfd p{pty->master(), POLLIN, 0};
                if (::poll(&p, 1, 100) <= 0) continue;
                ssize_t n = ::read(pty->master(), buf, sizeof buf);
                if (n > 0) seen.append(buf, std::size_t(n));
                else if (n == 0 || errno != EAGAIN) return false;
            }
            return true;
        };
        ASSERT_TRUE(wait_for("ready$ "));
        ASSERT_EQ(::write(pty->master(), c.line, std::strlen(c.line)), ssize_t(std::strlen(c.line)));
        if (!c.job) {
            // Idle, or the background job started ("[1] <pid>"): the prompt is back after it.
            if (*c.line) {
                ASSERT_TRUE(wait_for("]"));
                const std::size_t at = seen.find(']');
                ASSERT_TRUE(wait_for("ready$ ", at));
                job.group = std::atoi(seen.c_str() + at + 1);
                EXPECT_GT(job.group, 0);
            }
            EXPECT_FALSE(foreground_job(pty->pid()));
            continue;
        }
        std::optional<ForegroundProcess> fg;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            fg = foreground_job(pty->pid());
            if (fg && fg->comm == "sleep") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(fg);
        job.group = fg->pgid;
        EXPECT_EQ(fg->comm, *c.job);
        EXPECT_NE(fg->pgid, pty->pid());
    }
    // Without job control the program runs in the shell's own group.
    {
        auto pty = Pty::open(sh("sleep 30; true"));
        ASSERT_TRUE(pty);
        std::optional<ForegroundProcess> fg;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!(fg && fg->comm == "sleep") && std::chrono::steady_clock::now() < until) {
            fg = foreground_job(pty->pid());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(fg);
        EXPECT_EQ(fg->comm, "sleep");
    }
    EXPECT_FALSE(foreground_job(0));
}

// Processes that end while their /proc files are read: an ended one is no program, never an
// error. A shell with job control runs each short-lived child as the terminal's foreground while
// the lookups run on it; then children started here end while their own files are read.
TEST(Pty, LookupsOnProgramsThatEndMeanwhile) {
    auto pty = Pty::open({.command = {.program = "/bin/bash", .args = {"--norc", "--noprofile", "-i"}, .cwd = "/",
                                      .env = {"PATH=/usr/bin:/bin", "PS1=ready$ ", "TERM=dumb"}},
                          .size = {24, 80, 10, 20}});
    ASSERT_TRUE(pty);
    std::atomic<bool> stop{false};
    std::atomic<pid_t> kid{0};
    std::atomic<int> lookups{0};
    std::thread lookup([&] {
        while (!stop.load()) {
            (void)pty->foreground();
            (void)foreground_job(pty->pid());
            if (const pid_t k = kid.load(); k > 0) (void)foreground_job(k);
            ++lookups;
        }
    });
    std::string seen;
    char buf[512];
    auto wait_for = [&](std::string_view text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (seen.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{pty->master(), POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            ssize_t n = ::read(pty->master(), buf, sizeof buf);
            if (n > 0) seen.append(buf, std::size_t(n));
        }
        return seen.find(text) != std::string::npos;
    };
    ASSERT_TRUE(wait_for("ready$ "));
    const std::string line = "for i in $(seq 500); do /bin/true; done; echo lo''ops-done\n";
    ASSERT_EQ(::write(pty->master(), line.data(), line.size()), ssize_t(line.size()));
    EXPECT_TRUE(wait_for("loops-done"));
    // vfork: the child shares this process and ends at once, while the other thread reads it.
    for (int i = 0; i < 10000; ++i) {
        const pid_t k = ::vfork();
        if (k == 0) ::_exit(0);
        ASSERT_GT(k, 0);
        kid = k;
        (void)foreground_job(k);
        ::waitpid(k, nullptr, 0);
    }
    stop = true;
    lookup.join();
    EXPECT_GT(lookups.load(), 0);
}

TEST(Pty, HangUpEndsEvenAShellThatIgnoresIt) {
    auto pty = Pty::open(sh("trap '' HUP; echo ready; while :; do sleep 0.1; done"));
    ASSERT_TRUE(pty);
    pid_t pid = pty->pid();
    char buf[64];
    for (int i = 0; i < 500; ++i) {
        if (::read(pty->master(), buf, sizeof buf) > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ExitStatus st = pty->hang_up(std::chrono::milliseconds(300));
    EXPECT_EQ(st.signal, SIGKILL);
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(Pty, StartFailuresLeaveNoChild) {
    struct Case {
        const char* name;
        PtyOptions options;
    } cases[] = {
        {"missing program", {.command = {.program = "/nonexistent/prog", .env = {"PATH=/bin"}}}},
        {"missing folder", sh("true", "/nonexistent/folder")},
    };
    for (auto& c : cases) {
        auto pty = Pty::open(c.options);
        ASSERT_FALSE(pty) << c.name;
        EXPECT_NE(pty.error().message().find("No such file or directory"), std::string::npos)
            << c.name << ": " << pty.error().message();
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << c.name;
        EXPECT_EQ(errno, ECHILD) << c.name;
    }
}

}  // namespace
}  // namespace platform

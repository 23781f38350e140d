#include "process.hpp"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "hive/tests/support/temp_env.hpp"

extern char** environ;

namespace nbtest {

namespace fs = std::filesystem;

fs::path bees_program() { return fs::path(NB_BIN_DIR) / "bees"; }

RunResult run_bees(const std::vector<std::string>& args, const RunOptions& options) {
    // Files instead of pipes keep the helper free of dead-lock concerns.
    TempDir io;
    write_text(io / "in", options.input);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, (io / "in").c_str(), O_RDONLY, 0);
    int pipefd[2] = {-1, -1};
    switch (options.stdout_mode) {
        case Stdout::Capture:
            posix_spawn_file_actions_addopen(&fa, 1, (io / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            break;
        case Stdout::Closed:
            posix_spawn_file_actions_addclose(&fa, 1);
            break;
        case Stdout::BrokenPipe:
            if (::pipe2(pipefd, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
            posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
            break;
    }
    posix_spawn_file_actions_addopen(&fa, 2, (io / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (options.cwd) posix_spawn_file_actions_addchdir_np(&fa, options.cwd->c_str());
    if (pipefd[0] >= 0) ::close(pipefd[0]);  // nobody reads: a write gets EPIPE / SIGPIPE

    std::string program = bees_program().string();
    std::vector<char*> argv{program.data()};
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (pipefd[1] >= 0) ::close(pipefd[1]);
    if (rc != 0) throw std::runtime_error("cannot start " + program);
    int ws = 0;
    while (::waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
    }
    RunResult r;
    if (WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
    if (WIFSIGNALED(ws)) r.signal = WTERMSIG(ws);
    r.out = read_text(io / "out");
    r.err = read_text(io / "err");
    return r;
}

}  // namespace nbtest

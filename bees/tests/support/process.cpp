/*
 * Runs the built `bees` to completion with its standard streams tied to files in a temporary
 * directory, and returns the exit state with what those files hold. Standard output can instead be
 * closed or be a pipe without a reader, to test how the program copes with failed writes.
 */
#include "process.hpp"

#include <fcntl.h>
#include <stdexcept>

#include "hive/tests/support/temp_env.hpp"
#include "platform/process.hpp"

namespace nbtest {

namespace fs = std::filesystem;

fs::path bees_program() { return fs::path(NB_BIN_DIR) / "bees"; }

RunResult run_bees(const std::vector<std::string>& args, const RunOptions& options) {
    // Files instead of pipes keep the helper free of dead-lock concerns.
    TempDir io;
    // Written before the open below, which is read-only and does not create the file.
    write_text(io / "in", options.input);
    platform::SpawnOptions streams;
    streams.in = platform::Stdio::open(io / "in", O_RDONLY);
    switch (options.stdout_mode) {
        case Stdout::Capture:
            streams.out = platform::Stdio::open(io / "out", O_WRONLY | O_CREAT | O_TRUNC);
            break;
        case Stdout::Closed:
            streams.out = platform::Stdio::closed();
            break;
        // The braces end the life of `pipe`, and with it the read end, before the child is
        // spawned.
        case Stdout::BrokenPipe: {
            auto pipe = platform::make_pipe();
            if (!pipe) throw std::runtime_error(pipe.error().message());
            streams.out = platform::Stdio::from(std::move(pipe->write));  // nobody reads: a write gets EPIPE / SIGPIPE
            break;
        }
    }
    streams.err = platform::Stdio::open(io / "err", O_WRONLY | O_CREAT | O_TRUNC);
    const std::string program = bees_program().string();
    auto child = platform::spawn(
        {.program = program, .args = args, .cwd = options.cwd.value_or(fs::path()), .env = platform::current_environment()},
        std::move(streams));
    if (!child) throw std::runtime_error("cannot start " + program);
    // The output files are complete only once the child has exited, so the wait comes before the
    // reads.
    auto status = child->wait();
    if (!status) throw std::runtime_error(status.error().message());
    RunResult r;
    r.status = status->code;
    r.signal = status->signal;
    // Only Capture creates `out`, so r.out carries meaning in that mode alone.
    r.out = read_text(io / "out");
    r.err = read_text(io / "err");
    return r;
}

}  // namespace nbtest

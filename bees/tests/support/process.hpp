#pragma once
// Runs the built `bees` the way a user or a coding CLI does: arguments, standard input, and the
// environment of the test process.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nbtest {

struct RunResult {
    int status = -1;  // exit status, or -1 when killed by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

enum class Stdout { Capture, Closed, BrokenPipe };

struct RunOptions {
    std::string input;
    std::optional<std::filesystem::path> cwd;
    Stdout stdout_mode = Stdout::Capture;
};

// Options with only standard input set.
inline RunOptions input(std::string text) {
    RunOptions o;
    o.input = std::move(text);
    return o;
}

// The `bees` program of this build.
std::filesystem::path bees_program();

RunResult run_bees(const std::vector<std::string>& args, const RunOptions& options = {});

}  // namespace nbtest

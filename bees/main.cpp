#include <csignal>
#include <string>
#include <vector>

#include "bees/driver.hpp"

int main(int argc, char** argv) {
    // A closed standard output or error (a pipe nobody reads) gives EPIPE, never the end of us.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return bees::run(args);
}

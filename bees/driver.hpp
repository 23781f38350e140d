#pragma once
// The `bees` driver: option scan, argument counts, dispatch, usage and exit status.
#include <cstdint>
#include <span>
#include <string>

#include "bees/commands.hpp"
#include "base/error.hpp"

namespace bees {

// The usage text, without a final line feed.
std::string usage_text();

// Scans the arguments after the command for --turns, -p/--parallel; the rest are positional.
base::Result<Invocation> scan_options(std::string command, std::span<const std::string> rest);

// Runs one command line (the arguments after the program name); the exit status.
int run(std::span<const std::string> args);

// Whole seconds since 1970-01-01 UTC; 0 when the clock is before 1970.
std::uint64_t now_secs();

}  // namespace bees

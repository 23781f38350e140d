#pragma once
// The commands of `bees`. Each gets what the driver collected and returns success or an error;
// on an error the driver prints "bees: " and the error chain to standard error and exits 1.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace bees {

struct Invocation {
    std::string command;                    // the first argument
    std::vector<std::string> args;          // positional arguments after the command
    std::optional<std::uint32_t> turns;     // --turns N
    std::optional<std::uint64_t> parallel;  // -p N / --parallel N
};

base::Result<> cmd_fly(const Invocation& inv);
base::Result<> cmd_swarm(const Invocation& inv);
base::Result<> cmd_merge(const Invocation& inv);
base::Result<> cmd_drop(const Invocation& inv);
base::Result<> cmd_status(const Invocation& inv);
base::Result<> cmd_queen(const Invocation& inv);
base::Result<> cmd_skill(const Invocation& inv);
base::Result<> cmd_wire(const Invocation& inv);
base::Result<> cmd_key(const Invocation& inv);
base::Result<> cmd_gateway(const Invocation& inv);

}  // namespace bees

#pragma once
// `bees hook`: one tool call of a coding CLI becomes one line of the hive's trace.jsonl.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "hive/trace.hpp"

namespace hive {

// The line to append for a payload, or nothing when the payload is no tool call of that CLI.
std::optional<std::string> hook_line(std::string_view cli, std::string_view payload, std::uint64_t now_ms);

// Answers the CLI (the adapter's reply, on standard output) and appends the payload's trace line
// to $BEES_HIVE/trace.jsonl. Silent on every failure.
void run_hook(std::string_view cli, std::string_view payload);

}  // namespace hive

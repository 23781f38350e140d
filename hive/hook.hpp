#pragma once
// `bees hook`: one tool call of a coding CLI becomes one line of the hive's trace.jsonl.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "hive/trace.hpp"

namespace hive {

// The most of a hook's standard input that is kept.
inline constexpr std::size_t kMaxHookPayload = std::size_t{4} << 20;

// What a hook got on standard input: the first kMaxHookPayload bytes, and whether more came.
struct HookInput {
    std::string payload;
    bool cut = false;
};
// Reads `fd` to its end (the CLI is never left blocked on a full pipe), keeping at most
// kMaxHookPayload bytes; a read error ends it with what came before.
HookInput read_hook_input(int fd);

// The line to append for a payload, or nothing when the payload is no tool call of that CLI.
// Invalid UTF-8 is replaced. A cut payload is read from its top-level values that came whole,
// so the call is recorded without the tool's input, and the line says so.
std::optional<std::string> hook_line(std::string_view cli, const HookInput& input, std::uint64_t now_ms);

// Answers the CLI (the adapter's reply, on standard output) and appends the payload's trace line
// to $BEES_HIVE/trace.jsonl (unset or empty: nothing). Silent on every failure.
void run_hook(std::string_view cli, const HookInput& input);

}  // namespace hive

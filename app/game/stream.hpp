#pragma once
// The tool-stream lines of the Game View: how long ago a call started, its kind and target, and
// the agent that made it.
#include <cstdint>
#include <string>

namespace game {

// "-12s", "-3m", "-25h" (hours never become days) from two Unix-millisecond stamps; a start in
// the future reads as 0 seconds.
std::string format_age(std::uint64_t start_ms, std::uint64_t now_ms);

}  // namespace game

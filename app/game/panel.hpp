#pragma once
// The Game View's detail panel: the compact dashboard of the agent in the terminal.
#include <cstdint>
#include <string>

namespace game {

// A count in at most six characters: 999, 1.2k, 1000.0k, 1.00M (same in every language).
std::string format_count(std::uint64_t n);

}  // namespace game

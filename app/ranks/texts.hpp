#pragma once
// The short texts of the leaderboard: token counts as compact figures (999, 1K, 2.5M, the same
// in every language and in the hub's profile views) and places as ordinals (1st, 22nd, 3位).
#include <cstdint>
#include <string>

#include "app/widgets/counts.hpp"

namespace ranks {

using widgets::compact_count;

// In the current language: "22nd" in English, "22位" in Chinese and Japanese.
std::string ordinal_text(std::uint32_t rank);

}  // namespace ranks

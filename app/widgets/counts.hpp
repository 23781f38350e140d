#pragma once
// Counts written short for figures and ranks: 999, 1K, 1.5K, 250K, 3M, 1.2B.
#include <cstdint>
#include <string>

namespace widgets {

std::string compact_count(std::uint64_t n);

}  // namespace widgets

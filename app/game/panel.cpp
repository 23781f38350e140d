#include "app/game/panel.hpp"

#include <fmt/format.h>

namespace game {

std::string format_count(std::uint64_t n) {
    // {fmt} rounds the double's exact value, halves to even: 1250 gives 1.2k.
    if (n < 1000) return fmt::format("{}", n);
    if (n <= 999'999) return fmt::format("{:.1f}k", static_cast<double>(n) / 1000.0);
    return fmt::format("{:.2f}M", static_cast<double>(n) / 1'000'000.0);
}

}  // namespace game

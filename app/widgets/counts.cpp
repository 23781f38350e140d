/*
 * Scales a count to thousands, millions or billions and keeps one decimal below 100.
 */
#include "app/widgets/counts.hpp"

#include <fmt/format.h>

namespace widgets {

std::string compact_count(std::uint64_t n) {
    if (n < 1000) return std::to_string(n);
    double value = 0;
    const char* suffix = "";
    if (n < 1'000'000) {
        value = static_cast<double>(n) / 1000;
        suffix = "K";
    } else if (n < 1'000'000'000) {
        value = static_cast<double>(n) / 1'000'000;
        suffix = "M";
    } else {
        value = static_cast<double>(n) / 1'000'000'000;
        suffix = "B";
    }
    std::string text = value < 100 ? fmt::format("{:.1f}", value) : fmt::format("{:.0f}", value);
    // Drops an empty decimal, so 1000 reads "1K"; 99,960 rounds to "100.0" and likewise becomes
    // "100K".
    if (text.ends_with(".0")) text.resize(text.size() - 2);
    return text + suffix;
}

}  // namespace widgets

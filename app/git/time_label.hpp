#pragma once
// The age of a moment against now as the git views show it beside commits, branches and people:
// "now" for the last minute, then whole minutes, hours, days, weeks, 30-day months or 365-day
// years, in the current language.
#include <cstdint>
#include <string>

namespace git_ui {

// `now` − `time` saturates at the 64-bit limits instead of overflowing; a future time reads "now".
std::string relative_time_label(std::int64_t time, std::int64_t now);
// The same age in as few characters as stay readable ("6d", "4h", "3w", "2mo", "1y"), for a row
// too short for the whole words.
std::string short_time_label(std::int64_t time, std::int64_t now);

}  // namespace git_ui

/*
 * Turns two stamps into one short age label in the current language, whose format is picked at run
 * time and so needs fmt::runtime.
 */
#include "app/game/stream.hpp"

#include <fmt/format.h>

#include "app/shell/texts.hpp"

namespace game {

std::string format_age(std::uint64_t start_ms, std::uint64_t now_ms) {
    static constexpr shell::TextRecord kSeconds{"-{}s", "-{} 秒", "-{}秒"};
    static constexpr shell::TextRecord kMinutes{"-{}m", "-{} 分", "-{}分"};
    static constexpr shell::TextRecord kHours{"-{}h", "-{} 小时", "-{}時"};
    // The stamps are unsigned: a later start would wrap to a huge age.
    const std::uint64_t age = start_ms <= now_ms ? now_ms - start_ms : 0;
    if (age < 60'000) return fmt::format(fmt::runtime(shell::ui_text(kSeconds)), age / 1000);
    if (age < 3'600'000) return fmt::format(fmt::runtime(shell::ui_text(kMinutes)), age / 60'000);
    // Division truncates: 90,000,000 ms reads -25h.
    return fmt::format(fmt::runtime(shell::ui_text(kHours)), age / 3'600'000);
}

}  // namespace game

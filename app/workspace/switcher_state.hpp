#pragma once
// What the workspace keeps of the terminal switcher between frames: the highlight, its fade and
// the modifier that opened it. The switcher itself (app/switcher) steps and draws it.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "app/shell/motion.hpp"
#include "ui/app/app.hpp"

namespace switcher {

// Which key the release of which commits: Linux desktops take Alt+Tab, so Ctrl+Tab opens it too.
enum class HeldModifier : std::uint8_t { None, Alt, Ctrl };

struct SwitcherState {
    // Present from the first step until the closing fade has reached 0 at a render.
    std::optional<std::size_t> highlight;
    ui::Instant started_at{};
    float base_progress = 0;
    bool opening = false;
    shell::Pace pace = shell::Pace::Short;
    HeldModifier held = HeldModifier::None;
};

// Uneased, 0 (hidden) to 1 (shown), at `now`.
float switcher_progress(const SwitcherState& state, ui::Instant now);
// While this holds the root carries the key context "Switcher".
inline bool switcher_open(const SwitcherState& state) { return state.highlight && state.opening; }

// Starts the closing fade of an open switcher; otherwise nothing.
void close_switcher(SwitcherState& state, ui::Instant now);

}  // namespace switcher

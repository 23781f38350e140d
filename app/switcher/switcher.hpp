#pragma once
// The terminal switcher: while the modifier that opened it is held, NextTerminal and PrevTerminal
// step a highlight over every terminal of every project; its release switches, Escape cancels, a
// click picks. It keeps no list of its own: the highlight is a position in `terminal_entries` as
// they are now. It fades in and out over 140 ms. UI thread only.
//
//     root.on_action<NextTerminal>(cx.listener([](Workspace& ws, const auto&, ui::Window& w, auto& c) {
//         switcher::step_switcher(ws, +1, w, c);
//     }));
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/motion.hpp"
#include "app/terminal/labels.hpp"
#include "ui/element/element.hpp"
#include "ui/input/input.hpp"
#include "ui/window/window.hpp"

namespace workspace {
class Workspace;
}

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

// Opens the switcher or moves its highlight by `step`; with neither Alt nor Ctrl held it selects
// the terminal at once and shows nothing.
void step_switcher(workspace::Workspace& ws, int step, ui::Window& window, ui::Context<workspace::Workspace>& cx);
void cancel_switcher(workspace::Workspace& ws, ui::Context<workspace::Workspace>& cx);
// The modifiers listener: the release of the opening modifier selects the highlighted terminal.
void commit_switcher(workspace::Workspace& ws, ui::Modifiers modifiers, ui::Window& window,
                     ui::Context<workspace::Workspace>& cx);
void pick_switcher_row(workspace::Workspace& ws, std::size_t project, std::size_t slot, ui::Window& window,
                       ui::Context<workspace::Workspace>& cx);
// Starts the closing fade of an open switcher; otherwise nothing.
void close_switcher(SwitcherState& state, ui::Instant now);

// The render step (clears the highlight once faded out, asks for frames while it fades) and the
// overlay, when there is one.
ui::AnyElement render_switcher(workspace::Workspace& ws, const std::vector<terminal::TerminalEntry>& entries,
                               ui::Window& window, ui::Context<workspace::Workspace>& cx);
// The hint line in the current language, with the keys of the rows that use `held`.
std::string switcher_hint(HeldModifier held);

}  // namespace switcher

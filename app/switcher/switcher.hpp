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

#include "app/workspace/switcher_state.hpp"
#include "app/workspace/terminal_labels.hpp"
#include "ui/element/element.hpp"
#include "ui/input/input.hpp"
#include "ui/window/window.hpp"

namespace workspace {
class Workspace;
}

namespace switcher {

// Opens the switcher or moves its highlight by `step`; with neither Alt nor Ctrl held it selects
// the terminal at once and shows nothing.
void step_switcher(workspace::Workspace& ws, int step, ui::Window& window, ui::Context<workspace::Workspace>& cx);
void cancel_switcher(workspace::Workspace& ws, ui::Context<workspace::Workspace>& cx);
// The modifiers listener: the release of the opening modifier selects the highlighted terminal.
void commit_switcher(workspace::Workspace& ws, ui::Modifiers modifiers, ui::Window& window,
                     ui::Context<workspace::Workspace>& cx);
void pick_switcher_row(workspace::Workspace& ws, std::size_t project, std::size_t slot, ui::Window& window,
                       ui::Context<workspace::Workspace>& cx);
// The render step (clears the highlight once faded out, asks for frames while it fades) and the
// overlay, when there is one.
ui::AnyElement render_switcher(workspace::Workspace& ws, const std::vector<terminal::TerminalEntry>& entries,
                               ui::Window& window, ui::Context<workspace::Workspace>& cx);
// The hint line in the current language, with the keys of the rows that use `held`.
std::string switcher_hint(HeldModifier held);

}  // namespace switcher

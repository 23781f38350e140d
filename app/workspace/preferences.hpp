#pragma once
// The workspace's side of the settings modal: it opens the one view per window and follows its
// events (the card width it sets, its closing).
#include "app/prefs/view.hpp"
#include "app/workspace/workspace.hpp"
#include "ui/app/app.hpp"
#include "ui/window/window.hpp"

namespace prefs {

// A second call focuses the view there is; nothing else changes.
ui::Entity<Preferences> open_preferences(workspace::Workspace& ws, ui::Window& window, ui::Context<workspace::Workspace>& cx);

}  // namespace prefs

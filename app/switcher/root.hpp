#pragma once
// The window's root view: the menu strip over the body (rail and floor), and above them in layers
// the terminal switcher, the settings modal, the account modals and the toasts; the root element
// carries the workspace's actions, the "Switcher" key context and the switcher's modifiers
// listener. UI thread only.
// `Workspace::render` is defined beside it.
#include "app/workspace/workspace.hpp"
#include "ui/element/element.hpp"
#include "ui/window/window.hpp"

namespace switcher {

// `switcher_step` false leaves out the entry list and the switcher (bench_root measures its share).
ui::AnyElement render_workspace(workspace::Workspace& ws, ui::Window& window, ui::Context<workspace::Workspace>& cx,
                                bool switcher_step = true);

}  // namespace switcher

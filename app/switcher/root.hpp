#pragma once
// The window's root view: the menu strip over the body (rail and floor), and above them in layers
// the terminal switcher, the settings modal, the account modals and the toasts; the root element
// carries the workspace's actions, the "Switcher" key context and the switcher's modifiers
// listener. UI thread only.
//
//     ui::AnyElement Workspace::render(ui::Window& w, ui::Context<Workspace>& cx) {
//         return switcher::render_workspace(*this, w, cx);
//     }
#include "app/workspace/workspace.hpp"
#include "ui/element/element.hpp"
#include "ui/window/window.hpp"

namespace switcher {

// `switcher_step` false leaves out the entry list and the switcher (bench_root measures its share).
ui::AnyElement render_workspace(workspace::Workspace& ws, ui::Window& window, ui::Context<workspace::Workspace>& cx,
                                bool switcher_step = true);

// Whether a program other than the shell holds the foreground of any terminal.
bool work_is_running(const workspace::Workspace& ws, ui::App& app);
// bees::Quit: quits at once, or asks first while work runs.
void request_quit(workspace::Workspace& ws, ui::Window& window, ui::Context<workspace::Workspace>& cx);
// The window manager's close button: true lets the window close; while work runs it asks (Quit
// quits) and refuses.
bool allow_window_close(workspace::Workspace& ws, ui::Window& window, ui::Context<workspace::Workspace>& cx);

}  // namespace switcher

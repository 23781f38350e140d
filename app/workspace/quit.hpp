#pragma once
// Quitting while work runs: the user is asked first when a program other than the shell holds
// the foreground of a terminal. UI thread only.
#include <cstddef>

#include "app/workspace/workspace.hpp"
#include "ui/app/app.hpp"
#include "ui/window/window.hpp"

namespace workspace {

// Whether a program other than the shell holds the foreground of any terminal.
bool work_is_running(const Workspace& ws, ui::App& app);
// bees::Quit: quits at once, or asks first while work runs.
void request_quit(Workspace& ws, ui::Window& window, ui::Context<Workspace>& cx);
// The window manager's close button: true lets the window close; while work runs it asks (Quit
// quits) and refuses.
bool allow_window_close(Workspace& ws, ui::Window& window, ui::Context<Workspace>& cx);

}  // namespace workspace

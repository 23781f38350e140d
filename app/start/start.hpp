#pragma once
// The launch callback: binds the keys, reads the UI state, picks motion and language, installs
// the menus and opens the main window with the workspace in it, then starts the update check.
// It sits above every view; the host it keeps is the one `app/shell/desktop.hpp` describes.
#include "app/shell/desktop.hpp"
#include "base/error.hpp"
#include "ui/app/app.hpp"

namespace shell {

// Runs once on the UI thread. An error means the window did not open.
base::Result<> start_app(ui::App& app, ShellHost host);

}  // namespace shell

#pragma once
// The widget gallery's page of the desktop program's files sidebar: a folder's rows, folders that open
// and close, the selected file, the row menu and its commands, the fuzzy file search over the
// folder's git file list, and what the tree told.
#include <string>

#include "ui/window/window.hpp"

namespace gallery {

// The page over `folder`; its app needs the program's assets for the chevrons.
ui::AnyView files_page(ui::App& app, std::string folder);

}  // namespace gallery

#pragma once
// The widget gallery's page of the desktop program's git widgets over a folder's repository: the branch
// button with its popover, and the git page with its header (branch chip, the facepile and its
// people popover, the tabs), the history with the commit detail, and the changes with the diff.
#include <string>

#include "ui/window/window.hpp"

namespace gallery {

// The page over `folder`; its app needs the program's assets for the icons.
ui::AnyView git_page(ui::App& app, std::string folder);

}  // namespace gallery

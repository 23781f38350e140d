#pragma once
// One project's block in the rail: its header row and, while it is the active project and open,
// its terminal rows (agent icon, title, flying bees, close button on hover, rename in place) and
// the New terminal row, opened and closed by a spring. Built every frame the rail renders.
#include <cstddef>

#include "app/workspace/workspace.hpp"
#include "ui/element/element.hpp"
#include "ui/window/window.hpp"

namespace switcher {

ui::AnyElement render_project_row(workspace::Workspace& ws, std::size_t index, ui::Window& window,
                                  ui::Context<workspace::Workspace>& cx);

}  // namespace switcher

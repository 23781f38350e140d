#pragma once
// The small icon of the coding agent running in a terminal, wherever terminals are listed.
#include <optional>
#include <string>

#include "ui/app/app.hpp"
#include "ui/element/element.hpp"

namespace workspace {

// The agent's brand logo when the asset set has one, else the terminal icon, in token 14.
ui::AnyElement agent_icon(const std::optional<std::string>& agent, float size, ui::App& app);

}  // namespace workspace

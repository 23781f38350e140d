#pragma once
// How terminals are named where they are listed: the rail, the switcher, the rename field.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/workspace/project.hpp"

namespace terminal {

// The slot's given name, else the title the shell set, else "Terminal N" with N = index + 1.
std::string terminal_title(const workspace::TerminalSlot& slot, std::size_t index, ui::App& app);

struct TerminalEntry {
    std::string project_name;
    std::string label;
    std::size_t project_index = 0;
    std::size_t slot_index = 0;
    std::optional<std::string> program;
};

// One entry per slot, in project order and slot order.
std::vector<TerminalEntry> terminal_entries(const std::vector<ui::Entity<workspace::Project>>& projects, ui::App& app);

}  // namespace terminal

/*
 * Names each terminal and flattens the projects' slots into one list of entries. terminal_entries
 * walks the projects in order and asks terminal_title for each slot.
 */
#include "app/terminal/labels.hpp"

#include <fmt/format.h>

#include "app/shell/texts.hpp"

namespace terminal {

// The first source wins: the custom name, the session title, the terminal's own title, then a
// number. The index counts from 0, so slot 0 reads "Terminal 1".
std::string terminal_title(const workspace::TerminalSlot& slot, std::size_t index, ui::App& app) {
    if (slot.custom_name) return *slot.custom_name;
    const Terminal& t = slot.terminal.read(app);
    if (running_program(t) == "claude")
        if (const auto& title = slot.feed.read(app).session_title) return *title;
    if (!t.title().empty()) return t.title();
    static constexpr shell::TextRecord kTerminalN{"Terminal {}", "终端 {}", "ターミナル{}"};
    return fmt::format(fmt::runtime(shell::ui_text(kTerminalN)), index + 1);
}

std::vector<TerminalEntry> terminal_entries(const std::vector<ui::Entity<workspace::Project>>& projects, ui::App& app) {
    std::vector<TerminalEntry> out;
    for (std::size_t p = 0; p < projects.size(); ++p) {
        const workspace::Project& project = projects[p].read(app);
        for (std::size_t s = 0; s < project.slots.size(); ++s) {
            const auto& slot = project.slots[s];
            // p and s are positions in the lists as read here.
            out.push_back({project.display_name, terminal_title(slot, s, app), p, s,
                           running_program(slot.terminal.read(app))});
        }
    }
    return out;
}

}  // namespace terminal

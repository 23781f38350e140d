#include "app/workspace/terminal_labels.hpp"

#include <charconv>

#include "app/shell/texts.hpp"

namespace terminal {

namespace {

// The running program's adapter id, without a copy; empty when none.
std::string_view program_id(const Terminal& t) {
    const auto& p = t.program();
    return p && p->adapter ? std::string_view(p->adapter->id()) : std::string_view();
}

std::string title_of(const workspace::TerminalSlot& slot, const Terminal& t, std::string_view program, std::size_t index) {
    if (slot.custom_name) return *slot.custom_name;
    if (program == "claude")
        if (const auto& title = slot.glance.session_title) return *title;
    if (!t.title().empty()) return t.title();
    static constexpr shell::TextRecord kTerminalN{"Terminal {}", "终端 {}", "ターミナル{}"};
    // Spliced rather than formatted: the switcher names every terminal on every frame.
    const std::string_view pattern = shell::ui_text(kTerminalN);
    const std::size_t at = pattern.find("{}");
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof digits, index + 1).ptr;
    std::string out;
    out.reserve(pattern.size() + static_cast<std::size_t>(end - digits));
    out.append(pattern.substr(0, at)).append(digits, static_cast<std::size_t>(end - digits)).append(pattern.substr(at + 2));
    return out;
}

}  // namespace

std::string terminal_title(const workspace::TerminalSlot& slot, std::size_t index, ui::App& app) {
    const Terminal& t = slot.terminal.read(app);
    return title_of(slot, t, program_id(t), index);
}

// Built every frame over every terminal: each terminal is read once and its program id is not copied
// until the entry keeps it.
std::vector<TerminalEntry> terminal_entries(const std::vector<ui::Entity<workspace::Project>>& projects, ui::App& app) {
    std::vector<const workspace::Project*> read;
    read.reserve(projects.size());
    std::size_t total = 0;
    for (const auto& p : projects) {
        read.push_back(&p.read(app));
        total += read.back()->slots.size();
    }
    std::vector<TerminalEntry> out;
    out.reserve(total);
    for (std::size_t p = 0; p < read.size(); ++p) {
        const workspace::Project& project = *read[p];
        for (std::size_t s = 0; s < project.slots.size(); ++s) {
            const auto& slot = project.slots[s];
            const Terminal& t = slot.terminal.read(app);
            const std::string_view program = program_id(t);
            TerminalEntry& e = out.emplace_back();
            e.project_name = project.display_name;
            e.label = title_of(slot, t, program, s);
            e.project_index = p;
            e.slot_index = s;
            if (!program.empty()) e.program = std::string(program);
        }
    }
    return out;
}

}  // namespace terminal

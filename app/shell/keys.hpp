#pragma once
// The program's commands and their keys: the action types, the one table of default key
// bindings from which the keymap, the menus and every keystroke hint are made, and the display
// text of a keystroke.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/keymap/keymap.hpp"

namespace shell {

namespace actions {
#define NB_ACTION(ns, type)                                            \
    struct type : ui::ActionOf<type> {                                 \
        static constexpr std::string_view kName = #ns "::" #type;      \
    };
namespace bees {
NB_ACTION(bees, Quit)
NB_ACTION(bees, DevToasts)
}  // namespace bees
namespace workspace {
NB_ACTION(workspace, OpenSettings)
NB_ACTION(workspace, OpenProject)
NB_ACTION(workspace, NewTerminal)
NB_ACTION(workspace, CloseTerminal)
NB_ACTION(workspace, ToggleTerminal)
NB_ACTION(workspace, NextTerminal)
NB_ACTION(workspace, PrevTerminal)
NB_ACTION(workspace, CancelSwitcher)
NB_ACTION(workspace, ShowFiles)
NB_ACTION(workspace, ShowGame)
NB_ACTION(workspace, ShowBees)
NB_ACTION(workspace, ShowGit)
NB_ACTION(workspace, ShowRanks)
NB_ACTION(workspace, FocusSearch)
NB_ACTION(workspace, OpenProfile)
NB_ACTION(workspace, OpenLogin)
}  // namespace workspace
namespace terminal {
NB_ACTION(terminal, Copy)
NB_ACTION(terminal, Paste)
NB_ACTION(terminal, SelectAll)
NB_ACTION(terminal, Clear)
NB_ACTION(terminal, Find)
NB_ACTION(terminal, FindNext)
NB_ACTION(terminal, FindPrev)
NB_ACTION(terminal, ScrollPageUp)
NB_ACTION(terminal, ScrollPageDown)
NB_ACTION(terminal, ScrollLineUp)
NB_ACTION(terminal, ScrollLineDown)
NB_ACTION(terminal, ScrollToTop)
NB_ACTION(terminal, ScrollToBottom)
}  // namespace terminal
namespace reader {
NB_ACTION(reader, Copy)
NB_ACTION(reader, SelectAll)
}  // namespace reader
namespace file_tree {
NB_ACTION(file_tree, CopyPath)
NB_ACTION(file_tree, CopyRelativePath)
NB_ACTION(file_tree, RevealInFinder)
NB_ACTION(file_tree, Rename)
NB_ACTION(file_tree, Trash)
NB_ACTION(file_tree, Delete)
}  // namespace file_tree
#undef NB_ACTION
}  // namespace actions

// Registers every action type under its name, so each can be built from its name alone.
void register_actions(ui::ActionRegistry& registry);

// One row of the default key-binding table.
struct KeyBindingRow {
    std::optional<std::string_view> context;  // a key context; none for a global binding
    std::string_view keystroke;               // "secondary-alt-shift-c"
    std::string_view (*label)();              // in the current language
    ui::KeyBinding (*make_binding)(std::string_view keystroke, std::optional<std::string_view> context);
    std::unique_ptr<ui::Action> (*action)();
    std::uint8_t group;   // 0..5, see key_group_text
    std::uint8_t hidden;  // shown only as an extra keystroke of the visible row with its label
};

// The 49 rows, in keymap order (the first match wins): the 40 of the keyboard page, then the
// hidden Linux forms (Ctrl+Tab and Ctrl+Esc beside Alt+Tab and Alt+Esc, and the Ctrl+Shift keys
// of the workspace actions whose Ctrl keys the shell keeps inside a terminal).
std::span<const KeyBindingRow> key_binding_rows();
// The group's name in the current language (0 General … 5 Files).
std::string_view key_group_text(std::uint8_t group);

// One toolkit binding per row, in table order.
std::vector<ui::KeyBinding> default_bindings();
// Inside a terminal, Ctrl+O, T, W, J, F, P and Q reach the shell instead of the workspace.
std::vector<ui::KeyBinding> terminal_unbindings();
// The program's keymap: the rows, then the terminal's unbindings.
std::vector<ui::KeyBinding> default_keymap();
// The first row whose action has exactly this name.
const KeyBindingRow* binding_for(std::string_view action_name);
// The row whose keystroke every hint of the action shows: its Ctrl+Shift form where it has one,
// which works everywhere, a focused terminal included; else its first row.
const KeyBindingRow* hint_binding(std::string_view action_name);
const KeyBindingRow* settings_binding();
const KeyBindingRow* toggle_card_binding();

// The application menus, labelled in the current language. A menu action without a row is a
// broken invariant and stops the program.
std::vector<ui::Menu> build_menus();

// "secondary-alt-shift-c" → "Ctrl+Alt+Shift+C", "shift-up" → "Shift+↑".
std::string keystroke_label(std::string_view keystroke);
// The label of the action's hint row (`hint_binding`), or the empty text.
std::string action_keystroke_label(const ui::Action& action);
std::string keystroke_hint(std::string_view action_name);

}  // namespace shell

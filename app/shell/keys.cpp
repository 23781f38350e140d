/*
 * Keeps the commands' default keys in one table and derives the keymap, menu items and keystroke
 * hints from it. Each row holds function pointers that build its action, its toolkit binding and
 * its label, so nothing is built until asked for. Look-ups go by action name from the top of the
 * table, which makes row order part of the behaviour. Hints add one step: they prefer a key that
 * also works inside a terminal, then turn it into display text.
 */
#include "app/shell/keys.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/shell/texts.hpp"
#include "hive/shell/unicode.hpp"

namespace shell {
namespace {

using namespace actions;

// A keystroke that does not parse is a mistake in the table, so the program stops with the
// parser's message instead of running with a key missing. The context is copied into a string that
// the binding can own.
template <class A>
ui::KeyBinding make_binding(std::string_view keystroke, std::optional<std::string_view> context) {
    auto binding = ui::KeyBinding::make(keystroke, std::make_unique<A>(),
                                        context ? std::optional<std::string>(std::string(*context)) : std::nullopt);
    if (!binding) {
        std::fprintf(stderr, "nuvrin-bees: %s\n", binding.error().to_string().c_str());
        std::abort();
    }
    return std::move(*binding);
}

// Gives a fresh action at each call, so every type in the table must be default-constructible.
template <class A>
std::unique_ptr<ui::Action> make_action() {
    return std::make_unique<A>();
}

// Both builders come from the same A, so a row's binding and the action its name is read from
// cannot disagree.
template <class A>
constexpr KeyBindingRow row(std::optional<std::string_view> context, std::string_view keystroke, std::string_view (*label)(),
                            std::uint8_t group, std::uint8_t hidden) {
    return KeyBindingRow{context, keystroke, label, &make_binding<A>, &make_action<A>, group, hidden};
}

// An action's first row is the one binding_for finds, so its visible row must stand before its
// hidden ones: "secondary-f" comes ahead of "secondary-p" for FocusSearch. Labels are functions
// rather than strings, so they follow the language in use when they are called.
const KeyBindingRow kRows[] = {
    row<workspace::OpenSettings>(std::nullopt, "secondary-,", &settings_text, 0, 0),
    row<bees::Quit>(std::nullopt, "secondary-q", &quit_text, 0, 0),
    row<workspace::OpenProject>(std::nullopt, "secondary-o", &open_project_text, 0, 0),
    row<workspace::NewTerminal>(std::nullopt, "secondary-t", &new_terminal_text, 1, 0),
    row<workspace::CloseTerminal>(std::nullopt, "secondary-w", &close_terminal_text, 1, 0),
    row<workspace::ToggleTerminal>(std::nullopt, "secondary-j", &toggle_terminal_card_text, 1, 0),
    row<workspace::NextTerminal>(std::nullopt, "alt-tab", &switch_to_next_terminal_text, 1, 0),
    row<workspace::PrevTerminal>(std::nullopt, "alt-shift-tab", &switch_to_previous_terminal_text, 1, 0),
    row<workspace::CancelSwitcher>("Switcher", "escape", &cancel_switching_text, 1, 0),
    row<workspace::CancelSwitcher>("Switcher", "alt-escape", &cancel_switching_text, 1, 1),
    row<workspace::ShowFiles>(std::nullopt, "secondary-1", &files_text, 2, 0),
    row<workspace::ShowGame>(std::nullopt, "secondary-2", &game_view_text, 2, 0),
    row<workspace::ShowBees>(std::nullopt, "secondary-3", &bees_text, 2, 0),
    row<workspace::ShowGit>(std::nullopt, "secondary-4", &git_text, 2, 0),
    row<workspace::ShowRanks>(std::nullopt, "secondary-5", &ranks_text, 2, 0),
    row<workspace::FocusSearch>(std::nullopt, "secondary-f", &find_files_text, 3, 0),
    row<workspace::FocusSearch>(std::nullopt, "secondary-p", &find_files_text, 3, 1),
    row<terminal::Copy>("Terminal", "ctrl-shift-c", &copy_text, 4, 0),
    row<terminal::Paste>("Terminal", "ctrl-shift-v", &paste_text, 4, 0),
    row<terminal::SelectAll>("Terminal", "ctrl-shift-a", &select_all_text, 4, 0),
    row<terminal::Clear>("Terminal", "ctrl-shift-k", &clear_terminal_text, 4, 0),
    row<terminal::Find>("Terminal", "ctrl-shift-f", &find_in_terminal_text, 4, 0),
    row<terminal::FindNext>("Terminal", "f3", &find_earlier_match_text, 4, 0),
    row<terminal::FindPrev>("Terminal", "shift-f3", &find_later_match_text, 4, 0),
    row<terminal::ScrollPageUp>("Terminal", "shift-pageup", &scroll_page_up_text, 4, 0),
    row<terminal::ScrollPageDown>("Terminal", "shift-pagedown", &scroll_page_down_text, 4, 0),
    row<terminal::ScrollLineUp>("Terminal", "shift-up", &scroll_line_up_text, 4, 0),
    row<terminal::ScrollLineDown>("Terminal", "shift-down", &scroll_line_down_text, 4, 0),
    row<terminal::ScrollToTop>("Terminal", "ctrl-shift-home", &scroll_to_top_text, 4, 0),
    row<terminal::ScrollToTop>("Terminal", "shift-home", &scroll_to_top_text, 4, 1),
    row<terminal::ScrollToBottom>("Terminal", "ctrl-shift-end", &scroll_to_bottom_text, 4, 0),
    row<terminal::ScrollToBottom>("Terminal", "shift-end", &scroll_to_bottom_text, 4, 1),
    row<reader::Copy>("Reader", "ctrl-shift-c", &copy_selection_text, 5, 0),
    row<reader::SelectAll>("Reader", "ctrl-shift-a", &select_all_in_file_text, 5, 0),
    row<file_tree::CopyPath>("FileTree", "secondary-alt-c", &copy_path_text, 5, 0),
    row<file_tree::CopyRelativePath>("FileTree", "secondary-alt-shift-c", &copy_relative_path_text, 5, 0),
    row<file_tree::RevealInFinder>("FileTree", "secondary-alt-r", &show_in_file_manager_text, 5, 0),
    row<file_tree::Rename>("FileTree", "f2", &rename_text, 5, 0),
    row<file_tree::Trash>("FileTree", "secondary-backspace", &move_to_trash_text, 5, 0),
    row<file_tree::Delete>("FileTree", "secondary-delete", &delete_text, 5, 0),
    // Desktops on Linux take Alt+Tab first; none takes Ctrl+Tab.
    row<workspace::NextTerminal>(std::nullopt, "ctrl-tab", &switch_to_next_terminal_text, 1, 1),
    row<workspace::PrevTerminal>(std::nullopt, "ctrl-shift-tab", &switch_to_previous_terminal_text, 1, 1),
    row<workspace::CancelSwitcher>("Switcher", "ctrl-escape", &cancel_switching_text, 1, 1),
    // In a terminal the shell keeps its Ctrl keys (see terminal_unbindings), so these actions have
    // a Ctrl+Shift form. It works everywhere, so the one key the hints show works wherever the
    // keyboard is.
    row<workspace::OpenProject>(std::nullopt, "ctrl-shift-o", &open_project_text, 0, 1),
    row<workspace::NewTerminal>(std::nullopt, "ctrl-shift-t", &new_terminal_text, 1, 1),
    row<workspace::CloseTerminal>(std::nullopt, "ctrl-shift-w", &close_terminal_text, 1, 1),
    row<workspace::ToggleTerminal>(std::nullopt, "ctrl-shift-j", &toggle_terminal_card_text, 1, 1),
    row<workspace::FocusSearch>(std::nullopt, "ctrl-shift-p", &find_files_text, 3, 1),
    row<bees::Quit>(std::nullopt, "ctrl-shift-q", &quit_text, 0, 1),
};
// Adding or removing a row means changing this number, and the counts told in keys.hpp with it.
static_assert(std::size(kRows) == 49);

// readline and most terminal programs use these; Ctrl+Shift+F stays the terminal's Find.
constexpr std::string_view kTerminalKeys[] = {"ctrl-o", "ctrl-t", "ctrl-w", "ctrl-j", "ctrl-f", "ctrl-p", "ctrl-q"};

// The fold calls register_action once per type, in the order listed.
template <class... A>
void register_all(ui::ActionRegistry& r) {
    (r.register_action<A>(), ...);
}

// An action can be registered and still have no row, as DevToasts, OpenProfile and OpenLogin do;
// putting one of those in a menu would stop the program here. The label is copied as text, so a
// finished menu keeps its language until it is built again.
ui::MenuItem item_for(std::string_view action_name) {
    const KeyBindingRow* r = binding_for(action_name);
    if (!r) {
        std::fprintf(stderr, "nuvrin-bees: every menu action is in the keymap\n");
        std::abort();
    }
    return ui::MenuItem::of(std::string(r->label()), r->action());
}

// Goes by whole scalars rather than bytes, so a key outside ASCII stays valid UTF-8. One scalar
// may give several, which is why the inner part is a loop.
std::string upper(std::string_view key) {
    std::string out;
    for (std::size_t i = 0; i < key.size();) {
        const char32_t c = hive::shell::next_scalar(key, i);
        for (char32_t u : hive::shell::upper_case(c)) hive::shell::append_utf8(out, u);
    }
    return out;
}

}  // namespace

// The list is kept by hand and does not come from the table: a new action type must be added here
// too, whether or not it has a key.
void register_actions(ui::ActionRegistry& registry) {
    register_all<bees::Quit, bees::DevToasts, workspace::OpenSettings, workspace::OpenProject, workspace::NewTerminal,
                 workspace::CloseTerminal, workspace::ToggleTerminal, workspace::NextTerminal, workspace::PrevTerminal,
                 workspace::CancelSwitcher, workspace::ShowFiles, workspace::ShowGame, workspace::ShowBees, workspace::ShowGit,
                 workspace::ShowRanks, workspace::FocusSearch, workspace::OpenProfile, workspace::OpenLogin, terminal::Copy,
                 terminal::Paste, terminal::SelectAll, terminal::Clear, terminal::Find, terminal::FindNext, terminal::FindPrev,
                 terminal::ScrollPageUp, terminal::ScrollPageDown, terminal::ScrollLineUp, terminal::ScrollLineDown,
                 terminal::ScrollToTop, terminal::ScrollToBottom, reader::Copy, reader::SelectAll, file_tree::CopyPath,
                 file_tree::CopyRelativePath, file_tree::RevealInFinder, file_tree::Rename, file_tree::Trash,
                 file_tree::Delete>(registry);
}

// The table has static storage, so the span and the row pointers given out by the look-ups stay
// valid for the whole run.
std::span<const KeyBindingRow> key_binding_rows() { return kRows; }

// The numbers are those in the group column of the table. Group 5 is reached through the default,
// as is any number beyond it.
std::string_view key_group_text(std::uint8_t group) {
    switch (group) {
        case 0: return general_text();
        case 1: return terminals_text();
        case 2: return tabs_text();
        case 3: return navigation_text();
        case 4: return terminal_editing_text();
        default: return files_text();
    }
}

// Each row builds its binding through its own function pointer, which is the only place its action
// type is still known.
std::vector<ui::KeyBinding> default_bindings() {
    std::vector<ui::KeyBinding> out;
    out.reserve(std::size(kRows));
    for (const KeyBindingRow& r : kRows) out.push_back(r.make_binding(r.keystroke, r.context));
    return out;
}

// The unbindings hold in the "Terminal" context only, so the same keys keep their workspace
// actions elsewhere. Every entry of kTerminalKeys must be a keystroke that parses, since the
// result is dereferenced directly.
std::vector<ui::KeyBinding> terminal_unbindings() {
    std::vector<ui::KeyBinding> out;
    for (std::string_view k : kTerminalKeys) out.push_back(*ui::KeyBinding::unbind(k, "Terminal"));
    return out;
}

std::vector<ui::KeyBinding> default_keymap() {
    std::vector<ui::KeyBinding> out = default_bindings();
    // The returned vector lives until the loop ends, so its bindings can be moved out instead of
    // copied.
    for (ui::KeyBinding& b : terminal_unbindings()) out.push_back(std::move(b));
    return out;
}

// Builds a temporary action for each row just to read its name, stopping at the first match. Gives
// null for an action without a row, which callers must expect.
const KeyBindingRow* binding_for(std::string_view action_name) {
    for (const KeyBindingRow& r : kRows)
        if (r.action()->name() == action_name) return &r;
    return nullptr;
}

// For NewTerminal the first row is "secondary-t"; "ctrl-t" is among the terminal's keys, so the
// row with "ctrl-shift-t" is returned. OpenSettings keeps "secondary-,", because "ctrl-," is not
// among them. FocusSearch starts from "secondary-f" yet ends at "ctrl-shift-p", its only
// Ctrl+Shift row.
const KeyBindingRow* hint_binding(std::string_view action_name) {
    const KeyBindingRow* first = binding_for(action_name);
    // Only an action whose own Ctrl key the shell keeps shows its Ctrl+Shift form instead.
    if (!first || !first->keystroke.starts_with("secondary-")) return first;
    // The 10 is the length of "secondary-". The rest is put behind "ctrl-" to compare it with the
    // spelling used in kTerminalKeys.
    const std::string ctrl = "ctrl-" + std::string(first->keystroke.substr(10));
    if (std::ranges::find(kTerminalKeys, ctrl) == std::end(kTerminalKeys)) return first;
    // Rows with a context are passed over, since their key would work only while that part has the
    // keyboard.
    for (const KeyBindingRow& r : kRows)
        if (!r.context && r.keystroke.starts_with("ctrl-shift-") && r.action()->name() == action_name) return &r;
    // An action without a global Ctrl+Shift row still gets a hint, from its first row.
    return first;
}

const KeyBindingRow* settings_binding() { return hint_binding(workspace::OpenSettings::kName); }
const KeyBindingRow* toggle_card_binding() { return hint_binding(workspace::ToggleTerminal::kName); }

// Every name used below needs a row in the table, because item_for stops the program otherwise.
// Only the menu titles and the item order are set here; the item labels come from the rows.
std::vector<ui::Menu> build_menus() {
    std::vector<ui::Menu> menus;
    ui::Menu app{"NuvrinCode", {}};
    app.items.push_back(item_for(workspace::OpenSettings::kName));
    app.items.push_back(ui::MenuItem::separator());
    app.items.push_back(item_for(bees::Quit::kName));
    menus.push_back(std::move(app));

    ui::Menu file{std::string(file_menu_text()), {}};
    for (std::string_view n : {workspace::OpenProject::kName, workspace::NewTerminal::kName, workspace::CloseTerminal::kName})
        file.items.push_back(item_for(n));
    menus.push_back(std::move(file));

    ui::Menu view{std::string(view_menu_text()), {}};
    for (std::string_view n : {workspace::ShowFiles::kName, workspace::ShowGame::kName, workspace::ShowBees::kName,
                               workspace::ShowGit::kName, workspace::ShowRanks::kName, workspace::FocusSearch::kName})
        view.items.push_back(item_for(n));
    view.items.push_back(ui::MenuItem::separator());
    view.items.push_back(item_for(workspace::ToggleTerminal::kName));
    menus.push_back(std::move(view));
    return menus;
}

// Splits at each dash: the last piece is the key, those before it are modifiers, shown in the
// order written. "secondary-alt-r" gives the pieces "secondary", "alt" and "r", and so
// "Ctrl+Alt+R".
std::string keystroke_label(std::string_view keystroke) {
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        const std::size_t dash = keystroke.find('-', start);
        if (dash == std::string_view::npos) {
            pieces.push_back(keystroke.substr(start));
            break;
        }
        pieces.push_back(keystroke.substr(start, dash - start));
        start = dash + 1;
    }
    std::string_view key = pieces.back();
    // An empty last piece means the key is the dash itself: "secondary--" splits into "secondary",
    // "" and "", and shows as "Ctrl+-".
    if (key.empty()) key = "-";
    std::string out;
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        const std::string_view m = pieces[i];
        // The empty piece in the middle of "secondary--" belongs to the dash key and is no
        // modifier.
        if (m.empty()) continue;
        if (m == "alt") out += "Alt+";
        else if (m == "ctrl" || m == "control" || m == "secondary") out += "Ctrl+";
        else if (m == "shift") out += "Shift+";
        else out += m;
    }
    static constexpr std::pair<std::string_view, std::string_view> kKeys[] = {
        {"up", "↑"},       {"down", "↓"},       {"tab", "Tab"},       {"end", "End"},
        {"home", "Home"},  {"enter", "Return"}, {"space", "Space"},   {"escape", "Esc"},
        {"pageup", "PgUp"}, {"pagedown", "PgDn"}, {"delete", "Delete"}, {"backspace", "Backspace"},
    };
    // Named keys are looked up before the uppercase step, which would turn "escape" into "ESCAPE"
    // instead of "Esc". The names match exactly, in lower case.
    for (const auto& [name, shown] : kKeys)
        if (key == name) return out += shown;
    // Everything else is shown in upper case: "c" as "C", "f3" as "F3", while "," has no upper
    // case and stays.
    return out += upper(key);
}

// Goes by the action's name alone, so two actions of the same type always share one hint.
std::string action_keystroke_label(const ui::Action& action) { return keystroke_hint(action.name()); }

// An action with no row, such as DevToasts, gives empty text instead of an error. ToggleTerminal
// gives "Ctrl+Shift+J", from its hidden row.
std::string keystroke_hint(std::string_view action_name) {
    const KeyBindingRow* r = hint_binding(action_name);
    return r ? keystroke_label(r->keystroke) : std::string();
}

}  // namespace shell

#pragma once
// The window's root view: the open projects and the active one, the floor's page, the terminal
// card, and `state.json` written whole after every change. UI thread only.
//
//     auto ws = app.new_entity<Workspace>([](auto& cx) { return Workspace(cx); });
//     ws.update(app, [&](Workspace& w, auto& cx) { w.attach(window, cx); });
//     ws.update(app, [](Workspace& w, auto& cx) { workspace::set_tab(w, shell::Tab::Git, nullptr, cx); });
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/feed/chip.hpp"
#include "app/feed/hub.hpp"
#include "app/shell/motion.hpp"
#include "app/ranks/ranks.hpp"
#include "app/shell/state.hpp"
#include "app/workspace/reorder.hpp"
#include "app/workspace/switcher_state.hpp"
#include "app/toast/layer.hpp"
#include "app/widgets/field.hpp"
#include "app/workspace/project.hpp"
#include "ui/app/app.hpp"
#include "ui/element/element.hpp"
#include "ui/keymap/menu_bar.hpp"
#include "ui/window/window.hpp"

namespace prefs {
class Preferences;
}

namespace workspace {

struct Point2 {
    float x = 0, y = 0;
};
struct Size2 {
    float w = 0, h = 0;
};

struct ModalState {
    shell::Tween tween;
    ui::FocusHandle focus;
};

// A terminal's rename in progress: its field reports once.
struct RenameState {
    std::string hive_name;
    std::string label;  // the title the field started with
    ui::Entity<Project> project;
    ui::Entity<Field> field;
    ui::Subscription field_subscription;
    bool from_dashboard = false;
    bool had_name = false;
};


class Workspace : public ui::View<Workspace> {
public:
    // Reads `state.json` and reopens every remembered project; writes nothing.
    explicit Workspace(ui::Context<Workspace>& cx);
    // Once the window exists: follows its activation and appearance, and moves the focus into
    // the active terminal on its next turn when the card is shown.
    void attach(ui::Window& window, ui::Context<Workspace>& cx);
    // Defined by the window's root view (app/switcher/root.cpp), which sits above the workspace.
    ui::AnyElement render(ui::Window& window, ui::Context<Workspace>& cx);

    std::vector<ui::Entity<Project>> projects;
    // Each project's own subscriptions, index for index with `projects`: they end with it.
    std::vector<std::vector<ui::Subscription>> project_subscriptions;
    std::uint64_t active = 0;
    shell::Tab tab = shell::Tab::Game;
    shell::Tab previous_tab = shell::Tab::Game;

    bool card_shown = true;
    bool card_maximized = false;
    bool card_hidden_by_ranks = false;
    bool card_save_pending = false;
    shell::CardRect card;
    float card_cover = 0;
    shell::Spring card_open;
    shell::Spring card_maximize;
    shell::Spring card_entrance;
    std::optional<ui::EntityId> card_terminal;
    std::shared_ptr<Size2> floor_size = std::make_shared<Size2>();
    std::shared_ptr<Point2> card_anchor = std::make_shared<Point2>();
    // The header's Terminal toggle in window coordinates, rewritten every frame the header draws.
    std::shared_ptr<ui::Bounds> toggle_anchor = std::make_shared<ui::Bounds>();

    ui::Entity<ui::MenuBar> menu_bar;
    ui::Entity<toast::Layer> toasts;
    ui::Entity<ranks::Ranks> ranks;
    std::optional<RenameState> rename;
    ModalState login_modal;
    ModalState profile_modal;
    switcher::SwitcherState switcher_state;
    // The rail: its drag reorder and the scroll of its project list.
    switcher::ReorderState rail_drag;
    ui::ScrollHandle rail_scroll;
    // The active project and terminal whose row the rail last scrolled into view.
    std::optional<std::pair<ui::EntityId, ui::EntityId>> rail_shown;
    // The row still being brought into view, and the frames it has waited for its project to open.
    std::optional<std::pair<std::pair<ui::EntityId, ui::EntityId>, int>> rail_shown_for;
    // The window's account side and the user chip the rail places; both live as long as the
    // workspace.
    ui::Entity<feed::Hub> hub;
    ui::Entity<feed::Chip> chip;
    ui::Subscription hub_observation;
    // The settings modal while it is shown (`prefs::open_preferences`), and its events.
    std::optional<ui::Entity<prefs::Preferences>> preferences;
    ui::Subscription preferences_events;
    // The window's activation and appearance.
    std::vector<ui::Subscription> subscriptions;
    bool window_active = false;
    // Until `attach`: the reopened projects' own start-up events change nothing on disk.
    bool restoring = true;

private:
    void appearance_changed(ui::Window::Appearance appearance, ui::Context<Workspace>& cx);
};

// The active project, when `active` names one.
const ui::Entity<Project>* active_project(const Workspace& ws);
// The remembered form of the workspace.
shell::State workspace_state(const Workspace& ws, ui::App& app);
void save_workspace(const Workspace& ws, ui::App& app);
// Tells every project and feed whether it is shown, then hands out the card cover.
void sync_live_views(Workspace& ws, ui::Context<Workspace>& cx);
void push_card_cover(Workspace& ws, ui::Context<Workspace>& cx);
void set_active_project(Workspace& ws, std::uint64_t index, ui::Window* window, ui::Context<Workspace>& cx);
void set_tab(Workspace& ws, shell::Tab page, ui::Window* window, ui::Context<Workspace>& cx);
// Shows the card, saves, and moves the focus into the active terminal on the next turn.
void show_terminal_card(Workspace& ws, ui::Window& window, ui::Context<Workspace>& cx);
void select_terminal(Workspace& ws, std::size_t project, std::size_t slot, ui::Window& window, ui::Context<Workspace>& cx);
// A fresh terminal in the active project, shown in the card.
void add_terminal(Workspace& ws, ui::Window& window, ui::Context<Workspace>& cx);
// Saving follows from the project's change event. While a program other than the shell runs in
// the terminal's foreground the user is asked first.
void close_slot_terminal(Workspace& ws, std::size_t project, std::size_t slot, ui::Window& window, ui::Context<Workspace>& cx);
void close_active_terminal(Workspace& ws, ui::Window& window, ui::Context<Workspace>& cx);
// The project ends with its subscriptions; the active project stays active when another goes. While
// a program runs in one of its terminals the user is asked first.
void remove_project(Workspace& ws, std::size_t index, ui::Window& window, ui::Context<Workspace>& cx);
// A field over the terminal's shown title; a second rename drops the first.
void start_rename(Workspace& ws, std::size_t project, std::size_t slot, bool from_dashboard, ui::Window& window,
                  ui::Context<Workspace>& cx);
void on_rename_event(Workspace& ws, ui::EntityId field, const FieldEvent& event, ui::Window& window,
                     ui::Context<Workspace>& cx);
// Asks for a folder; the first one chosen is opened (`open_chosen_folder`) when the window and
// the workspace are still there.
void prompt_open_project(Workspace& ws, ui::Window& window, ui::Context<Workspace>& cx);
// Activates the project already open at `path` (compared lexically), else opens it.
void open_chosen_folder(Workspace& ws, const std::filesystem::path& path, ui::Window& window, ui::Context<Workspace>& cx);
// Plays the closing of the login (0) or profile (1) modal and gives the keyboard back to the
// active terminal.
void close_modal(Workspace& ws, int which, ui::Window& window, ui::Context<Workspace>& cx);
// On every hub notification: a login modal still open closes once somebody is signed in.
void close_login_on_sign_in(Workspace& ws, ui::Context<Workspace>& cx);
enum class CardEdge : std::uint8_t { Left = 0, Bottom = 1, Corner = 2 };
// Shows a folded card, folds a shown one.
void toggle_card(Workspace& ws, ui::Window& window, ui::Context<Workspace>& cx);
void hide_card(Workspace& ws, ui::Context<Workspace>& cx);
void toggle_card_maximized(Workspace& ws, ui::Context<Workspace>& cx);
// One drag move of a card handle over the floor's bounds; nothing is written until the release.
void resize_card(Workspace& ws, CardEdge edge, ui::Bounds floor, ui::Point pointer, ui::Context<Workspace>& cx);
void finish_card_resize(Workspace& ws, ui::App& app);
// A project row's click: another project becomes active, the active one folds or unfolds.
void on_project_row_click(Workspace& ws, std::size_t index, ui::Window& window, ui::Context<Workspace>& cx);
// Appends an opened project with its two subscriptions (events and re-renders).
void adopt_project(Workspace& ws, ui::Entity<Project> project, ui::Context<Workspace>& cx);
// Moves the keyboard to the project's active terminal while its focus is still in the window.
void focus_active_terminal(const Project& project, ui::Window& window);
// On the window's next turn, when the workspace is still there and nothing else took the focus
// meanwhile.
void focus_active_terminal_later(Workspace& ws, ui::Window& window, ui::Context<Workspace>& cx);

// The card's width and height fractions as the geometry uses them: a fraction that is not finite
// or not above 0 (a hand-edited `state.json`) counts as its default.
shell::CardRect card_fractions(shell::CardRect card);
// Every slot's meadow and Game View, project by project in rail order, slot by slot.
std::vector<std::pair<ui::Entity<meadow::Meadow>, ui::Entity<game_view::GameView>>> collect_slot_views(const Workspace& ws,
                                                                                                 ui::App& app);

}  // namespace workspace

/*
 * Builds the element tree of the whole window on each workspace render and attaches the listeners
 * that turn keys and actions into workspace calls. The floor is rendered first, then the rail,
 * then the switcher overlay; the root takes them in painting order, so later layers lie over
 * earlier ones. Listeners run after the render has returned and get the workspace, window and
 * context afresh. The switcher's state joins the parts: actions step it, a modifier change commits
 * it and Escape cancels it.
 */
#include "app/switcher/root.hpp"

#include <algorithm>

#include "app/workspace/account_modals.hpp"
#include "app/prefs/view.hpp"
#include "app/workspace/preferences.hpp"
#include "app/shell/keys.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/switcher/rail.hpp"
#include "app/switcher/switcher.hpp"
#include "app/workspace/terminal_labels.hpp"
#include "app/terminal/terminal.hpp"
#include "app/switcher/floor.hpp"
#include "app/workspace/quit.hpp"

namespace switcher {
namespace {

using workspace::Workspace;
namespace wa = shell::actions::workspace;

// Each modal over the whole window.
std::vector<ui::AnyElement> modal_layers(std::vector<ui::AnyElement> modals) {
    // The root is a flex column, so a modal added directly would take up room in it; the absolute
    // wrapper lifts it out of the flow. Order is kept, so a later modal covers an earlier one.
    std::vector<ui::AnyElement> out;
    for (auto& m : modals) out.push_back(ui::div().absolute().top(0).left(0).size_full().child(std::move(m)));
    return out;
}

void focus_search(Workspace& ws, ui::Window& window, ui::Context<Workspace>& cx) {
    const ui::Entity<workspace::Project>* project = workspace::active_project(ws);
    // Without an active project there is no file search to focus, so the action does nothing.
    if (!project) return;
    project->read(cx.app()).git.file_search.update(
        cx.app(), [&](files::FileSearch& s, ui::Context<files::FileSearch>& scx) { files::focus_search(s, window, scx, true); });
}

}  // namespace

ui::AnyElement render_workspace(Workspace& ws, ui::Window& window, ui::Context<Workspace>& cx, bool switcher_step) {
    ui::App& app = cx.app();
    // The floor first: the rail's drag step reads what the floor measured.
    ui::AnyElement floor = ui::div()
                               .relative_position()
                               .flex()
                               .flex_grow(1)
                               .flex_shrink(1)
                               .flex_basis(ui::px(0))
                               .min_w(0)
                               .child(workspace::render_floor(ws, window, cx));
    // The rail stands at the left and so is the first child, yet it must be rendered after the
    // floor. That is why the floor is a local of its own, only moved in here.
    ui::AnyElement body = ui::div()
                              .id("workspace-body")
                              .flex()
                              .flex_row()
                              .flex_grow(1)
                              .flex_shrink(1)
                              .flex_basis(ui::px(0))
                              .min_h(0)
                              .pr(8)
                              .pb(8)
                              .child(render_project_rail(ws, window, cx))
                              .child(std::move(floor));
    ui::AnyElement overlay;
    // Called while the switcher is closed too: render_switcher plays the closing fade, then clears
    // the highlight, and returns an empty element when there is nothing to draw.
    if (switcher_step) overlay = render_switcher(ws, terminal::terminal_entries(ws.projects, app), window, cx);

    auto root = ui::div().id("workspace").relative_position().size_full().flex().flex_col().bg(shell::theme_color(0));
    // Text that names no font of its own is in the monospaced buffer font.
    root.style().text = shell::buffer_text_style();
    // Size and colour are set after the buffer style is assigned, since that assignment would
    // overwrite them. A UI font of 16 gives 14 here.
    root.style().text.size = shell::current_appearance().ui_font.size * 0.875f;
    root.style().text.color = shell::theme_color(4);
    // Makes the listener for one tab action. The tab is captured by value because the listener
    // runs after this render has returned; cx is used only while the listener is being made.
    auto on_tab = [&cx](shell::Tab t) {
        return cx.listener([t](Workspace& self, const auto&, ui::Window& w, ui::Context<Workspace>& c) { workspace::set_tab(self, t, &w, c); });
    };
    // The Switcher key context is the last frame's: an Escape that comes before the frame that
    // shows the switcher still cancels it instead of reaching the terminal.
    root.capture_key_down(cx.listener([](Workspace& self, const ui::KeyDownEvent& e, ui::Window& w, ui::Context<Workspace>& c) {
        // Alt and Control are let through, since one of them is normally still held while the
        // switcher is open. With the switcher closed the key is left alone and travels on.
        const ui::Modifiers m = e.keystroke.modifiers;
        if (e.keystroke.key != "escape" || m.shift || m.platform || !switcher_open(self.switcher_state)) return;
        cancel_switcher(self, c);
        w.stop_propagation();
    }));
    root.on_action<wa::OpenProject>(cx.listener([](Workspace& self, const auto&, ui::Window& w, ui::Context<Workspace>& c) {
            workspace::prompt_open_project(self, w, c);
        }))
        .on_action<wa::NewTerminal>(cx.listener([](Workspace& self, const auto&, ui::Window& w, ui::Context<Workspace>& c) {
            workspace::add_terminal(self, w, c);
        }))
        .on_action<wa::CloseTerminal>(cx.listener([](Workspace& self, const auto&, ui::Window& w, ui::Context<Workspace>& c) {
            workspace::close_active_terminal(self, w, c);
        }))
        .on_action<wa::ToggleTerminal>(cx.listener([](Workspace& self, const auto&, ui::Window& w, ui::Context<Workspace>& c) {
            workspace::toggle_card(self, w, c);
        }))
        .on_action<wa::ShowFiles>(on_tab(shell::Tab::Files))
        .on_action<wa::ShowGame>(on_tab(shell::Tab::Game))
        .on_action<wa::ShowBees>(on_tab(shell::Tab::Bees))
        .on_action<wa::ShowGit>(on_tab(shell::Tab::Git))
        .on_action<wa::ShowRanks>(on_tab(shell::Tab::Ranks))
        .on_action<wa::FocusSearch>(cx.listener([](Workspace& self, const auto&, ui::Window& w, ui::Context<Workspace>& c) {
            focus_search(self, w, c);
        }))
        .on_action<wa::OpenSettings>(cx.listener([](Workspace& self, const auto&, ui::Window& w, ui::Context<Workspace>& c) {
            prefs::open_preferences(self, w, c);
        }))
        .on_action<wa::OpenLogin>(cx.listener([](Workspace& self, const auto&, ui::Window& w, ui::Context<Workspace>& c) {
            account_views::open_modal(self, account_views::kLoginModal, w, c);
        }))
        .on_action<wa::OpenProfile>(cx.listener([](Workspace& self, const auto&, ui::Window& w, ui::Context<Workspace>& c) {
            account_views::open_modal(self, account_views::kProfileModal, w, c);
        }))
        .on_action<wa::NextTerminal>(cx.listener([](Workspace& self, const auto&, ui::Window& w, ui::Context<Workspace>& c) {
            step_switcher(self, +1, w, c);
        }))
        .on_action<wa::PrevTerminal>(cx.listener([](Workspace& self, const auto&, ui::Window& w, ui::Context<Workspace>& c) {
            step_switcher(self, -1, w, c);
        }))
        .on_action<wa::CancelSwitcher>(cx.listener([](Workspace& self, const auto&, ui::Window&, ui::Context<Workspace>& c) {
            cancel_switcher(self, c);
        }))
        .on_action<shell::actions::bees::Quit>(cx.listener([](Workspace& self, const auto&, ui::Window& w, ui::Context<Workspace>& c) {
            workspace::request_quit(self, w, c);
        }));
    // Bindings tied to this context match only while it is set, so they take no keys from the
    // terminal when the switcher is closed.
    if (switcher_open(ws.switcher_state)) root.key_context("Switcher");
    root.on_modifiers_changed(cx.listener([](Workspace& self, const ui::ModifiersChangedEvent& e, ui::Window& w, ui::Context<Workspace>& c) {
        // Runs on each modifier change, not just on a release; commit_switcher ignores changes
        // that leave the held modifier down, such as Shift pressed while Alt stays held.
        commit_switcher(self, e.modifiers, w, c);
    }));
    // The shell's menu strip stands for the application menu bar on Linux.
    return std::move(root)
        .child(ui::view(ws.menu_bar))
        .child(std::move(body))
        .child(std::move(overlay))
        .child(ws.preferences ? ui::AnyElement(ui::view(*ws.preferences)) : ui::AnyElement())
        .children(modal_layers(account_views::render_account_modals(ws, window, cx)))
        .child(ui::view(ws.toasts));
}

}  // namespace switcher

namespace workspace {

// The workspace is drawn by the window's root view, which sits above it.
ui::AnyElement Workspace::render(ui::Window& window, ui::Context<Workspace>& cx) {
    return switcher::render_workspace(*this, window, cx);
}

}  // namespace workspace

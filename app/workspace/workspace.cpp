/*
 * Holds the open projects, the active one, the page and the terminal card, and writes them to disk
 * as they change. The constructor loads the saved state and builds the child views; attach() must
 * follow with the window, as project events are ignored until it clears `restoring`. A typical
 * action changes the fields, then calls sync_live_views, save_workspace and notify, so that views
 * and file both see the new values. `projects` and `project_subscriptions` run in parallel and
 * must change together. `active` may lie beyond the list, which active_project answers with null.
 * Work that ends later keeps a weak workspace handle and ids, not indices.
 */
#include "app/workspace/workspace.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/workspace/account_modals.hpp"
#include "app/prefs/view.hpp"
#include "app/shell/keys.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/sound_levels.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/toasts.hpp"
#include "app/shell/theme.hpp"
#include "app/shell/toasts.hpp"
#include "app/workspace/quit.hpp"
#include "app/workspace/terminal_labels.hpp"
#include "app/terminal/terminal.hpp"
#include "platform/system.hpp"
#include "sound/engine.hpp"
#include "ui/app/folder_prompt.hpp"

namespace workspace {

namespace {

// NaN counts as different even from NaN, so a cover that is not a number is pushed on every call
// instead of being taken as already set.
bool differs(float a, float b) { return std::isnan(a) || std::isnan(b) || a != b; }

// Each record holds the English, Chinese and Japanese text. This one is filled by fmt, so its
// braces follow fmt's rules; the other templates get a plain text replacement.
constexpr shell::TextRecord kStateSetAside{"Saved state could not be read; it was kept as {}",
                                           "无法读取保存的状态；已另存为 {}", "保存された状態を読み込めませんでした。{} として残しました"};
constexpr shell::TextRecord kOpenProjectPrompt{"Open Project", "打开项目", "プロジェクトを開く"};
constexpr shell::TextRecord kNoChooser{"Cannot open the folder chooser", "无法打开文件夹选择器", "フォルダ選択を開けません"};
constexpr shell::TextRecord kCloseTerminalTitle{"Close this terminal?", "关闭此终端？", "このターミナルを閉じますか？"};
constexpr shell::TextRecord kStillRunning{"{} is still running.", "{} 仍在运行。", "{} はまだ実行中です。"};
constexpr shell::TextRecord kCloseProjectTitle{"Close project {}?", "关闭项目 {}？", "プロジェクト {} を閉じますか？"};
// A record of its own because the text for one terminal has no "{}" to fill; remove_project picks
// it when exactly one is busy.
constexpr shell::TextRecord kProjectStillRunningOne{"A program is still running in one of its terminals.",
                                                    "其 1 个终端中仍有程序在运行。", "1 つのターミナルでまだプログラムが実行中です。"};
constexpr shell::TextRecord kProjectStillRunning{"Programs are still running in {} of its terminals.", "其 {} 个终端中仍有程序在运行。",
                                                 "{} つのターミナルでまだプログラムが実行中です。"};
constexpr shell::TextRecord kCloseButton{"Close", "关闭", "閉じる"};
constexpr shell::TextRecord kCancelButton{"Cancel", "取消", "キャンセル"};

// The template's "{}" filled with a value taken as it is.
std::string filled(const shell::TextRecord& record, std::string_view value) {
    // Just the first "{}" is replaced and the value is not searched, so a project called "a{}b"
    // shows as written. A text without "{}" comes back unchanged.
    std::string t(shell::ui_text(record));
    if (auto at = t.find("{}"); at != std::string::npos) t.replace(at, 2, value);
    return t;
}

// Westworld 0, chips 1, rhythm 2, factory and loom 3.
std::uint8_t music_mode(shell::GameMode mode) {
    switch (mode) {
    case shell::GameMode::Westworld: return 0;
    case shell::GameMode::Chips: return 1;
    case shell::GameMode::Rhythm: return 2;
    case shell::GameMode::Factory:
    case shell::GameMode::Loom: return 3;
    }
    // Reached only by a value that matches no enumerator.
    return 0;
}

// Compares addresses and does not follow the pointer, so it can be asked about a window that may
// be gone. Callers that kept a window pointer across a wait ask here before using it.
bool window_is_open(ui::App& app, const ui::Window* window) {
    return std::ranges::find(app.windows(), window) != app.windows().end();
}

// Asks with the window's modal prompt; `close` runs on the workspace when the user picks Close.
void confirm_close(Workspace&, std::string title, std::string detail, ui::Window& window, ui::Context<Workspace>& cx,
                   std::function<void(Workspace&, ui::Window&, ui::Context<Workspace>&)> close) {
    // One prompt at a time: a request made while another is open is dropped together with its
    // `close`.
    if (window.has_prompt()) return;
    ui::Window::Prompt p;
    p.title = std::move(title);
    p.detail = std::move(detail);
    p.buttons = {std::string(shell::ui_text(kCloseButton)), std::string(shell::ui_text(kCancelButton))};
    p.level = ui::Window::Prompt::Level::Warning;
    // Index 1 is Cancel, so the default answer changes nothing. The order of `buttons` matters,
    // because the answer below takes 0 for Close.
    p.default_button = 1;
    // The handle is weak, so an unanswered prompt does not keep the workspace alive.
    p.answer = [weak = cx.weak_entity(), close = std::move(close)](std::size_t button, ui::Window& w, ui::App& app) {
        if (button != 0) return;
        weak.update(app, [&](Workspace& self, ui::Context<Workspace>& wcx) { close(self, w, wcx); });
    };
    window.prompt(std::move(p));
}

// Where the folder chooser opens: beside the last project opened, else in the home folder.
std::string chooser_start_dir(const Workspace& ws, ui::App& app) {
    // With an error code, is_directory answers false for a folder that cannot be examined instead
    // of throwing, and the next choice is tried.
    std::error_code ec;
    if (!ws.projects.empty()) {
        // Trailing separators must go first: the parent of "/home/me/alpha/" is "/home/me/alpha",
        // the project itself, while without the separator it is "/home/me". A root of "/" is left
        // as it is.
        std::string root = ws.projects.back().read(app).root;
        while (root.size() > 1 && root.back() == '/') root.pop_back();
        const std::filesystem::path parent = std::filesystem::path(root).parent_path();
        if (!parent.empty() && std::filesystem::is_directory(parent, ec)) return parent.string();
    }
    const std::filesystem::path home = platform::home_dir();
    if (!home.empty() && std::filesystem::is_directory(home, ec)) return home.string();
    return {};
}

// One answer serves two uses: whether closing must ask first, and the program name shown in the
// question.
std::optional<std::string> busy_terminal(const TerminalSlot& slot, ui::App& app) {
    return terminal::foreground_job_name(slot.terminal.read(app));
}

// Takes the terminal by id because slot indices may have moved since the user asked. `project`
// must be a valid index. The save is not made here; it follows from the event the project sends
// about its changed terminals.
void close_terminal_now(Workspace& ws, std::size_t project, ui::EntityId terminal, ui::Window& window,
                        ui::Context<Workspace>& cx) {
    const ui::Entity<Project> p = ws.projects[project];
    p.update(cx.app(), [terminal](Project& pp, ui::Context<Project>& pcx) { close_terminal(pp, terminal, pcx); });
    // In a background project the focus must not move, and the live views do not depend on it.
    if (project == ws.active) {
        sync_live_views(ws, cx);
        focus_active_terminal_later(ws, window, cx);
    }
    cx.notify();
}

// Precondition: `index` is within the list. The order matters: both lists shrink first, then the
// active index is corrected, and only then are views and file brought up to date.
void remove_project_now(Workspace& ws, std::size_t index, ui::Context<Workspace>& cx) {
    // Keeps the project alive after its entry is erased; it still has to be switched off and
    // compared with the rename below.
    ui::Entity<Project> gone = std::move(ws.projects[index]);
    ws.projects.erase(ws.projects.begin() + static_cast<std::ptrdiff_t>(index));
    ws.project_subscriptions.erase(ws.project_subscriptions.begin() + static_cast<std::ptrdiff_t>(index));
    // A rename of one of its terminals goes with it.
    if (ws.rename && ws.rename->project.id() == gone.id()) ws.rename.reset();
    // sync_live_views walks the list, which no longer holds this project, so nothing later would
    // switch it off.
    gone.update(cx.app(), [](Project& p, ui::Context<Project>& pcx) { set_project_live(p, false, pcx); });
    // The list is already one shorter, so size() + 1 is the earlier count. With three projects,
    // removing 0 while 2 is active gives 1, the same project. An index that was out of range, such
    // as 9, is not shifted but bounded to the last project below.
    if (ws.active > index && ws.active < ws.projects.size() + 1) --ws.active;
    if (ws.projects.empty()) ws.active = 0;
    else ws.active = std::min<std::uint64_t>(ws.active, ws.projects.size() - 1);
    sync_live_views(ws, cx);
    save_workspace(ws, cx.app());
    cx.notify();
}

// Indices shift when a project is removed, so anything that waits keeps the id and looks up the
// index here. Nothing is returned once the project is gone.
std::optional<std::size_t> index_of(const Workspace& ws, ui::EntityId project) {
    for (std::size_t i = 0; i < ws.projects.size(); ++i)
        if (ws.projects[i].id() == project) return i;
    return std::nullopt;
}


// A mention typed while the card is folded lands out of sight: say where it went.
void tell_mention(Workspace& ws, ui::EntityId project, ui::Context<Workspace>& cx) {
    if (ws.card_shown) return;
    const auto at = index_of(ws, project);
    if (!at) return;
    const Project& p = ws.projects[*at].read(cx.app());
    // Without an active terminal there is no title to name, so no message appears.
    if (p.active_slot >= p.slots.size()) return;
    static constexpr shell::TextRecord kTyped{"Typed into \"{}\"", "已输入到 \"{}\"", "\"{}\" に入力しました"};
    std::string title(shell::ui_text(kTyped));
    // The position is used without a check, so every language of kTyped must contain "{}"; without
    // it, replace would throw.
    title.replace(title.find("{}"), 2, terminal::terminal_title(p.slots[p.active_slot], p.active_slot, cx.app()));
    shell::push_toast(cx.app(), shell::with_key(shell::new_toast(shell::ToastKind::Info, std::move(title)), "reader-mention"));
}

void on_project_event(Workspace& ws, ui::EntityId project, ProjectEvent event, ui::Context<Workspace>& cx) {
    // Saving while the saved projects are still being taken in would overwrite the file with a
    // partly restored list.
    if (ws.restoring) return;
    // A mention changes nothing that is stored, so it returns before the save.
    if (event == ProjectEvent::Mentioned) return tell_mention(ws, project, cx);
    // There is no window here, so the page changes without moving the focus.
    if (event == ProjectEvent::FileOpened) set_tab(ws, shell::Tab::Files, nullptr, cx);
    // The event may mean a new terminal, whose fresh views do not have the current card cover yet.
    push_card_cover(ws, cx);
    save_workspace(ws, cx.app());
    cx.notify();
}

}  // namespace

// Runs before there is a window to work with; whatever needs one waits for attach(). Nothing in
// here saves, so a start alone does not rewrite the file.
Workspace::Workspace(ui::Context<Workspace>& cx) {
    ui::App& app = cx.app();
    shell::State state = shell::load_state();
    if (auto aside = shell::take_set_aside_state()) {
        auto text = fmt::format(fmt::runtime(shell::ui_text(kStateSetAside)), aside->filename().string());
        shell::push_toast(app, shell::with_key(shell::new_toast(shell::ToastKind::Error, std::move(text)), "state-set-aside"));
    }
    // Game mode and preferences live in shell, and workspace_state reads them back from there.
    // They must be set before anything saves, or the saved values would be replaced by whatever
    // shell held.
    shell::set_current_game_mode(state.game_mode);
    sound::set_music_mode(music_mode(state.game_mode));
    shell::set_current_prefs(app, state.prefs);
    const shell::Prefs& prefs = state.prefs;
    sound::start_sound(shell::engine_levels(prefs.sound));
    sound::set_music_mode(music_mode(state.game_mode));

    // Only Remember looks at the saved fold; the other two settle it by preference.
    switch (prefs.card_start) {
    case shell::CardStart::Folded: card_shown = false; break;
    case shell::CardStart::Open: card_shown = true; break;
    case shell::CardStart::Remember: card_shown = !state.card_folded; break;
    }
    // A preferred start page beats the saved one. The previous page starts equal to it, as no page
    // was left yet.
    tab = prefs.start_tab.value_or(state.tab);
    previous_tab = tab;

    const ui::Instant now = app.foreground().now();
    // The springs begin at the value that fits the restored state, 1 for shown or maximized and 0
    // otherwise.
    card_open = shell::Spring::at(card_shown ? 1.f : 0.f, now);
    card_maximize = shell::Spring::at(state.card_maximized ? 1.f : 0.f, now);
    card_entrance = shell::Spring::at(1.f, now);
    for (ModalState* m : {&login_modal, &profile_modal}) {
        m->tween.start = now;
        m->tween.pace = shell::Pace::Short;
    }

    std::vector<ui::Menu> menus;
    // The bar takes ownership of its list, so it gets clones and the installed menus stay with the
    // app.
    for (const ui::Menu& m : shell::installed_menus(app)) menus.push_back(m.clone());
    menu_bar = app.insert_entity(ui::MenuBar(std::move(menus)));
    toasts = app.new_entity<toast::Layer>([](ui::Context<toast::Layer>& lcx) { return toast::Layer(lcx); });
    // The hub must exist before the chip and the ranks view, which are both built with it.
    hub = app.new_entity<feed::Hub>([](ui::Context<feed::Hub>& hcx) { return feed::Hub(hcx); });
    // Runs on any change of the hub; this is how a finished sign-in closes the login modal.
    hub_observation = cx.observe(hub, [](Workspace& self, ui::Context<Workspace>& wcx) { close_login_on_sign_in(self, wcx); });
    chip = app.new_entity<feed::Chip>([this](ui::Context<feed::Chip>& ccx) { return feed::Chip(hub, ccx); });
    ranks = app.new_entity<ranks::Ranks>([this](ui::Context<ranks::Ranks>& rcx) { return ranks::Ranks(hub, rcx); });

    card = state.card;
    card_maximized = state.card_maximized;

    for (const shell::ProjectState& ps : state.projects) adopt_project(*this, open_project(app, ps), cx);

    // The check for an empty list also guards the subtraction below: size() is unsigned, so 0 - 1
    // would wrap to a huge bound. A saved 5 with three projects becomes 2.
    if (!prefs.restore_project || projects.empty()) active = 0;
    else active = std::min<std::uint64_t>(state.active, projects.size() - 1);

    // Last, because it needs the projects, the final active index, the page and the ranks view.
    sync_live_views(*this, cx);
}

// Second half of the start, called once the window exists. From here on project events are handled
// and saved.
void Workspace::attach(ui::Window& window, ui::Context<Workspace>& cx) {
    restoring = false;
    window_active = window.is_active();
    sound::set_window_focus(window_active);
    // The subscriptions are stored in the workspace, so the callbacks end with it, and they hold
    // it weakly so that they do not keep it alive.
    subscriptions.push_back(window.on_activation_changed([weak = cx.weak_entity()](bool active, ui::Window&, ui::App& a) {
        weak.update(a, [&](Workspace& self, ui::Context<Workspace>& wcx) {
            self.window_active = active;
            sound::set_window_focus(active);
            // The release of the switcher's modifier now goes to another window.
            if (!active) {
                switcher::close_switcher(self.switcher_state, wcx.app().now());
                wcx.notify();
            }
        });
    }));
    subscriptions.push_back(window.on_close_requested([weak = cx.weak_entity()](ui::Window& w, ui::App& a) {
        // Stays true if the workspace is gone by then, so the window can still be closed.
        bool allow = true;
        weak.update(a, [&](Workspace& self, ui::Context<Workspace>& wcx) { allow = allow_window_close(self, w, wcx); });
        return allow;
    }));
    if (shell::resolve_dark_mode(window.appearance())) cx.app().refresh_windows();
    subscriptions.push_back(window.on_appearance_changed([weak = cx.weak_entity()](ui::Window::Appearance a, ui::Window&, ui::App& ap) {
        weak.update(ap, [&](Workspace& self, ui::Context<Workspace>& wcx) { self.appearance_changed(a, wcx); });
    }));
    // With the card folded the terminal is out of sight and should not receive keys.
    if (card_shown && active_project(*this)) focus_active_terminal_later(*this, window, cx);
}

void Workspace::appearance_changed(ui::Window::Appearance appearance, ui::Context<Workspace>& cx) {
    if (shell::resolve_dark_mode(appearance)) cx.app().refresh_windows();
}

// Null for an empty list and for an active index beyond it. The pointer leads into `projects`, so
// it must not be kept across a call that adds or removes a project.
const ui::Entity<Project>* active_project(const Workspace& ws) {
    return ws.active < ws.projects.size() ? &ws.projects[ws.active] : nullptr;
}

// Appends to both lists, which keeps their indices equal. It neither activates nor saves; while
// restoring that would be wrong, and open_chosen_folder does it afterwards through
// set_active_project.
void adopt_project(Workspace& ws, ui::Entity<Project> project, ui::Context<Workspace>& cx) {
    std::vector<ui::Subscription> subs;
    // Captures the id and not the index, which would be stale once an earlier project is removed.
    subs.push_back(cx.subscribe<ProjectEvent>(project, [id = project.id()](Workspace& self, const ProjectEvent& e, ui::Context<Workspace>& wcx) {
        on_project_event(self, id, e, wcx);
    }));
    // The workspace draws from project data, so any change in a project redraws it too.
    subs.push_back(cx.observe(project, [](Workspace&, ui::Context<Workspace>& wcx) { wcx.notify(); }));
    ws.projects.push_back(std::move(project));
    ws.project_subscriptions.push_back(std::move(subs));
}

// Collects the state from the live objects each time, so nothing has to be kept in step with the
// file.
shell::State workspace_state(const Workspace& ws, ui::App& app) {
    shell::State s;
    for (const auto& p : ws.projects) s.projects.push_back(project_state(p.read(app), app));
    // Saved unchecked, even beyond the list; the constructor bounds it when loading.
    s.active = ws.active;
    s.card = ws.card;
    // A card that the Ranks page put away counts as not folded. Quitting on Ranks therefore does
    // not lose a card the user had open.
    s.card_folded = !ws.card_shown && !ws.card_hidden_by_ranks;
    s.card_maximized = ws.card_maximized;
    s.tab = ws.tab;
    s.game_mode = shell::current_game_mode();
    s.prefs = shell::current_prefs(app);
    return s;
}

// Writes the complete state, so callers must have finished changing the fields before they call
// it.
void save_workspace(const Workspace& ws, ui::App& app) { shell::save_state(workspace_state(ws, app)); }

// Works everything out from the current fields and may be called at any time. It must run after
// each change of the page, the active project, or the card being shown or maximized.
void sync_live_views(Workspace& ws, ui::Context<Workspace>& cx) {
    ui::App& app = cx.app();
    // A maximized card that is folded covers nothing.
    const bool covered = ws.card_shown && ws.card_maximized;
    const bool visible = (ws.tab == shell::Tab::Game || ws.tab == shell::Tab::Bees) && !covered;
    // Visits all projects, not just the active one, so the project that was active before is
    // switched off without anyone having to remember it.
    for (std::size_t i = 0; i < ws.projects.size(); ++i) {
        const bool live = visible && i == ws.active;
        ws.projects[i].update(app, [live](Project& p, ui::Context<Project>& pcx) { set_project_live(p, live, pcx); });
    }
    bool has_terminal = false;
    if (const auto* p = active_project(ws)) {
        const Project& pr = p->read(app);
        // A project may have no terminal; then the ranks view stays off and no sound scene plays,
        // even on a page that is otherwise visible.
        has_terminal = pr.active_slot < pr.slots.size();
    }
    const bool ranks_live = has_terminal && ws.tab == shell::Tab::Ranks && !covered;
    ws.ranks.update(app, [ranks_live](ranks::Ranks& r, ui::Context<ranks::Ranks>& rcx) { ranks::set_shown(r, ranks_live, rcx); });
    sound::Scene scene = sound::Scene::None;
    // Game and Bees are the only pages that make `visible` true, so whatever is not Game here is
    // Bees.
    if (visible && has_terminal) scene = ws.tab == shell::Tab::Game ? sound::Scene::GameView : sound::Scene::Bees;
    sound::set_sound_scene(scene);
    push_card_cover(ws, cx);
}

void push_card_cover(Workspace& ws, ui::Context<Workspace>& cx) {
    ui::App& app = cx.app();
    // Read once, so all views get the same value even if an update were to change the field.
    const float cover = ws.card_cover;
    // The list holds handles of its own, so the loop does not walk the projects while their views
    // are being updated.
    for (const auto& [meadow_view, game_slot] : collect_slot_views(ws, app)) {
        // Each view is compared on its own, and one that already has the value is not touched.
        if (differs(meadow_view.read(app).card_cover(), cover))
            meadow_view.update(app, [cover](meadow::Meadow& m, ui::Context<meadow::Meadow>& mcx) { m.set_card_cover(cover, mcx); });
        if (differs(game_slot.read(app).card_cover(), cover))
            game_slot.update(app, [cover](game_view::GameView& g, ui::Context<game_view::GameView>& gcx) { g.set_card_cover(cover, gcx); });
    }
}

// Does nothing when the project has no terminal at that slot; the focus then stays where it is.
void focus_active_terminal(const Project& project, ui::Window& window) {
    if (project.active_slot < project.slots.size())
        window.focus(project.slots[project.active_slot].terminal.read(window.app()).focus_handle());
}

void focus_active_terminal_later(Workspace&, ui::Window& window, ui::Context<Workspace>& cx) {
    // Whatever takes the keyboard before the turn comes keeps it: the rename field that the second
    // click of a double click opens must not lose it to the terminal the first click selected.
    window.defer([weak = cx.weak_entity(), asked = window.focused()](ui::Window& w, ui::App& app) {
        // Example: the list had the focus when this was asked. If the rename field has it now,
        // return; if the list still has it, or nothing does, the terminal takes it.
        if (const auto now = w.focused(); now && now != asked) return;
        weak.update(app, [&](Workspace& self, ui::Context<Workspace>&) {
            // The active project is looked up when the turn comes, so a switch made in between is
            // respected.
            if (const auto* p = active_project(self)) focus_active_terminal(p->read(app), w);
        });
    });
}

// The index is stored unchecked; one beyond the list leaves no project active or live. `window`
// may be null, which skips the focus.
void set_active_project(Workspace& ws, std::uint64_t index, ui::Window* window, ui::Context<Workspace>& cx) {
    ws.active = index;
    if (const auto* p = active_project(ws)) {
        p->update(cx.app(), [](Project& pr, ui::Context<Project>& pcx) { on_project_activated(pr, pcx); });
        // Focuses at once, unlike the deferred variant, so the caller finds the terminal focused
        // on return.
        if (ws.card_shown && window) focus_active_terminal(p->read(cx.app()), *window);
    }
    sync_live_views(ws, cx);
    save_workspace(ws, cx.app());
    cx.notify();
}

void set_tab(Workspace& ws, shell::Tab page, ui::Window* window, ui::Context<Workspace>& cx) {
    // Choosing the open page again must not touch this block: previous_tab would become the page
    // itself. The reload, sync and save below still run.
    if (page != ws.tab) {
        ws.previous_tab = ws.tab;
        if (page == shell::Tab::Ranks) {
            // Marked as hidden by Ranks only if it was shown, so a card the user folded stays
            // folded after Ranks.
            if (ws.card_shown) {
                ws.card_shown = false;
                ws.card_hidden_by_ranks = true;
            }
        } else if (ws.tab == shell::Tab::Ranks && ws.card_hidden_by_ranks) {
            // Reverses what entering Ranks did, and only that. The flag is cleared so that a later
            // fold is saved as the user's own.
            ws.card_hidden_by_ranks = false;
            ws.card_shown = true;
            if (window && active_project(ws)) focus_active_terminal_later(ws, *window, cx);
        }
    }
    // Set after the block above, which compares the old page with the new one.
    ws.tab = page;
    if (page == shell::Tab::Files)
        if (const auto* p = active_project(ws))
            p->read(cx.app()).reader.update(cx.app(), [](reader::FileReader& r, ui::Context<reader::FileReader>& rcx) {
                // Turning to Files reads the open file again, so changes made on disk meanwhile
                // show up. With no file open there is nothing to load.
                if (r.path) reader::load_reader_file(r, rcx);
            });
    sync_live_views(ws, cx);
    save_workspace(ws, cx.app());
    cx.notify();
}

// Clearing the Ranks mark makes the shown card the user's own choice, so leaving Ranks later does
// not act on it.
void show_terminal_card(Workspace& ws, ui::Window& window, ui::Context<Workspace>& cx) {
    ws.card_shown = true;
    ws.card_hidden_by_ranks = false;
    sync_live_views(ws, cx);
    save_workspace(ws, cx.app());
    if (active_project(ws)) focus_active_terminal_later(ws, window, cx);
    cx.notify();
}

void select_terminal(Workspace& ws, std::size_t project, std::size_t slot, ui::Window& window, ui::Context<Workspace>& cx) {
    // Skipped for the active project, which would otherwise run its activation again. An index
    // beyond the list is stored, and the null check below then ends the call.
    if (project != ws.active) set_active_project(ws, project, &window, cx);
    const auto* p = active_project(ws);
    if (!p) return;
    p->update(cx.app(), [slot](Project& pr, ui::Context<Project>& pcx) {
        // A slot out of range is ignored here, but the card is still shown for the project.
        if (slot < pr.slots.size()) select_project_terminal(pr, slot, pcx);
    });
    show_terminal_card(ws, window, cx);
}

void add_terminal(Workspace& ws, ui::Window& window, ui::Context<Workspace>& cx) {
    const auto* p = active_project(ws);
    if (!p) return;
    // The inner add_terminal is the Project overload, which makes the slot. The rows are unfolded
    // first so that the new one can be seen.
    p->update(cx.app(), [](Project& pr, ui::Context<Project>& pcx) {
        pr.expanded = true;
        add_terminal(pr, pcx);
    });
    sync_live_views(ws, cx);
    show_terminal_card(ws, window, cx);
}

void close_slot_terminal(Workspace& ws, std::size_t project, std::size_t slot, ui::Window& window, ui::Context<Workspace>& cx) {
    if (project >= ws.projects.size()) return;
    const Project& pr = ws.projects[project].read(cx.app());
    if (slot >= pr.slots.size()) return;
    // Taken before any question is asked, because slot numbers can change while the prompt is
    // open.
    const ui::EntityId terminal = pr.slots[slot].terminal.id();
    auto job = busy_terminal(pr.slots[slot], cx.app());
    // Without a foreground program there is nothing to lose, so it closes without asking.
    if (!job) return close_terminal_now(ws, project, terminal, window, cx);
    // By the answer the lists may have changed: the project and the terminal are found again.
    const ui::EntityId project_id = ws.projects[project].id();
    confirm_close(ws, std::string(shell::ui_text(kCloseTerminalTitle)), filled(kStillRunning, *job), window, cx,
                  [project_id, terminal](Workspace& self, ui::Window& w, ui::Context<Workspace>& c) {
                      // Looks for the project first and then the terminal inside it. If either
                      // went away while the prompt was open, the answer has no effect.
                      auto at = index_of(self, project_id);
                      if (!at) return;
                      const Project& now = self.projects[*at].read(c.app());
                      if (std::ranges::none_of(now.slots, [&](const TerminalSlot& s) { return s.terminal.id() == terminal; }))
                          return;
                      close_terminal_now(self, *at, terminal, w, c);
                  });
}

void close_active_terminal(Workspace& ws, ui::Window& window, ui::Context<Workspace>& cx) {
    // The active slot may lie beyond the list when a project has no terminals; the range check in
    // close_slot_terminal covers that.
    if (const auto* p = active_project(ws)) close_slot_terminal(ws, ws.active, p->read(cx.app()).active_slot, window, cx);
}

void remove_project(Workspace& ws, std::size_t index, ui::Window& window, ui::Context<Workspace>& cx) {
    if (index >= ws.projects.size()) return;
    const Project& pr = ws.projects[index].read(cx.app());
    // Counts the terminals with a foreground program. None removes the project at once, one uses
    // the fixed text, and 3 gives "in 3 of its terminals".
    const auto busy = std::ranges::count_if(pr.slots, [&](const TerminalSlot& s) { return busy_terminal(s, cx.app()).has_value(); });
    if (busy == 0) return remove_project_now(ws, index, cx);
    const ui::EntityId project_id = ws.projects[index].id();
    const std::string detail =
        busy == 1 ? std::string(shell::ui_text(kProjectStillRunningOne)) : filled(kProjectStillRunning, std::to_string(busy));
    confirm_close(ws, filled(kCloseProjectTitle, pr.display_name), detail, window, cx,
                  [project_id](Workspace& self, ui::Window&, ui::Context<Workspace>& c) {
                      // Found again by id, as the project may have moved in the list or be gone by
                      // the time of the answer.
                      if (auto at = index_of(self, project_id)) remove_project_now(self, *at, c);
                  });
}

void start_rename(Workspace& ws, std::size_t project, std::size_t slot, bool from_dashboard, ui::Window& window,
                  ui::Context<Workspace>& cx) {
    if (project >= ws.projects.size()) return;
    const Project& pr = ws.projects[project].read(cx.app());
    if (slot >= pr.slots.size()) return;
    const TerminalSlot& s = pr.slots[slot];
    // The title shown now fills the field and is also kept, so that on_rename_event can tell
    // whether the user changed it.
    std::string label = terminal::terminal_title(s, slot, cx.app());
    ui::Entity<Field> field = new_field(label, window, cx.app());
    const ui::EntityId id = field.id();
    ui::Subscription sub = cx.subscribe<FieldEvent>(
        field, [id, win = &window](Workspace& self, const FieldEvent& e, ui::Context<Workspace>& wcx) {
            // The window pointer is plain and may outlive its window, so it is checked before it
            // is used.
            if (window_is_open(wcx.app(), win)) on_rename_event(self, id, e, *win, wcx);
        });
    // The earlier field and its subscription end here; its later events are never seen.
    ws.rename.reset();
    // Stores the hive name and the project handle instead of indices, so the rename still reaches
    // its terminal after others were closed. The last value notes whether a custom name existed
    // before.
    ws.rename = RenameState{s.hive_name, std::move(label), ws.projects[project], std::move(field), std::move(sub),
                            from_dashboard, s.custom_name.has_value()};
    cx.notify();
}

void on_rename_event(Workspace& ws, ui::EntityId field, const FieldEvent& event, ui::Window& window,
                     ui::Context<Workspace>& cx) {
    // An event from a field that is no longer the current one is ignored.
    if (!ws.rename || ws.rename->field.id() != field) return;
    // Moved out and cleared before the project is changed, so whatever that triggers finds no
    // rename in progress. `done` keeps the field and its subscription alive until this function
    // ends.
    RenameState done = std::move(*ws.rename);
    ws.rename.reset();
    // No text means the rename ends without a change. A terminal without a custom name gets none
    // if the text is the same apart from outer spaces: title "bash" and input "bash " leave it
    // unnamed, so its title is not frozen. With a custom name any text is passed on.
    if (event.text && (done.had_name || trim_space(*event.text) != trim_space(done.label)))
        done.project.update(cx.app(), [&](Project& p, ui::Context<Project>& pcx) {
            set_terminal_name(p, done.hive_name, *event.text, pcx);
        });
    // The field held the keyboard, so it goes back to the terminal, but not to one behind a folded
    // card.
    if (ws.card_shown)
        if (const auto* p = active_project(ws)) focus_active_terminal(p->read(cx.app()), window);
    cx.notify();
}

void prompt_open_project(Workspace& ws, ui::Window& window, ui::Context<Workspace>& cx) {
    ui::FolderPrompt prompt;
    prompt.title = std::string(shell::ui_text(kOpenProjectPrompt));
    prompt.start_dir = chooser_start_dir(ws, cx.app());
    ui::prompt_for_folder(cx.app(), std::move(prompt),
                          [weak = cx.weak_entity(), window = &window, app = &cx.app()](ui::FolderAnswer answer) {
                              if (!answer) {
                                  // The user clicked and expects a chooser: say why none came.
                                  shell::push_toast(*app, shell::with_body(shell::new_toast(shell::ToastKind::Error,
                                                                                            std::string(shell::ui_text(kNoChooser))),
                                                                           answer.error().to_string()));
                                  return;
                              }
                              // An empty answer ends quietly, unlike the error above. When there
                              // are several folders, the first is used.
                              if (answer->empty() || !window_is_open(*app, window)) return;
                              const std::filesystem::path chosen = answer->front();
                              weak.update(*app, [&](Workspace& self, ui::Context<Workspace>& wcx) {
                                  open_chosen_folder(self, chosen, *window, wcx);
                              });
                          });
}

void open_chosen_folder(Workspace& ws, const std::filesystem::path& path, ui::Window& window, ui::Context<Workspace>& cx) {
    auto normal = [](const std::filesystem::path& p) {
        // "/p/alpha/./" normalizes to "/p/alpha/", which has no file name, so its parent
        // "/p/alpha" is taken. The root "/" is left alone. This works on the text only, so a
        // symbolic link and its target count as two folders.
        std::filesystem::path n = p.lexically_normal();
        if (!n.has_filename() && n.has_parent_path() && n != n.root_path()) n = n.parent_path();
        return n;
    };
    const std::filesystem::path want = normal(path);
    for (std::size_t i = 0; i < ws.projects.size(); ++i)
        if (normal(ws.projects[i].read(cx.app()).root) == want) {
            set_active_project(ws, i, &window, cx);
            return;
        }
    shell::ProjectState state;
    // Stored as chosen, not in the normalized form; that is why stored roots are normalized again
    // for each comparison.
    state.root = path.string();
    adopt_project(ws, open_project(cx.app(), state), cx);
    // adopt_project appends, so the new project is the last. Activating it also does the sync and
    // the save.
    set_active_project(ws, ws.projects.size() - 1, &window, cx);
}

// Clearing the Ranks mark makes this a real fold: it is saved as folded, and leaving Ranks does
// not bring the card back.
void hide_card(Workspace& ws, ui::Context<Workspace>& cx) {
    ws.card_shown = false;
    ws.card_hidden_by_ranks = false;
    sync_live_views(ws, cx);
    save_workspace(ws, cx.app());
    cx.notify();
}

void toggle_card(Workspace& ws, ui::Window& window, ui::Context<Workspace>& cx) {
    if (!ws.card_shown) show_terminal_card(ws, window, cx);
    else hide_card(ws, cx);
}

void toggle_card_maximized(Workspace& ws, ui::Context<Workspace>& cx) {
    // Independent of whether the card is shown, so a folded card keeps its maximized state for
    // when it returns.
    ws.card_maximized = !ws.card_maximized;
    sync_live_views(ws, cx);
    save_workspace(ws, cx.app());
    cx.notify();
}

// Turns a pointer position into card fractions of the floor. Left changes the width, Bottom the
// height, Corner both; the other fraction stays as it was. It runs for each move of a drag, so it
// marks a write as pending instead of saving.
void resize_card(Workspace& ws, CardEdge edge, ui::Bounds floor, ui::Point pointer, ui::Context<Workspace>& cx) {
    // A fraction the card could not use starts as the default the card was drawn with.
    const shell::CardRect start = card_fractions(ws.card);
    float w = start.w, h = start.h;
    if (edge != CardEdge::Bottom) {
        // 12 units stay free on each side. At least 1 remains, so the division below holds even
        // for a floor narrower than the margins.
        const float room = std::max(floor.size.width - 24, 1.f);
        // The card's right edge is fixed, so its width is the distance from the pointer to it. On
        // a floor 1000 wide, pointer 488 gives 500 of 976. The minimum is 360, or the whole room
        // if that is less: a floor of 300 gives 276 of 276.
        const float px = std::max(floor.origin.x + floor.size.width - 12 - pointer.x, std::min(room, 360.f));
        w = std::min(px / room, 1.f);
    }
    if (edge != CardEdge::Left) {
        const float room = std::max(floor.size.height - 24, 1.f);
        // The top edge is fixed, so the height grows as the pointer goes down: y 412 on a floor at
        // 0 gives 400, with a minimum of 220 or the whole room.
        const float px = std::max(pointer.y - floor.origin.y - 12, std::min(room, 220.f));
        h = std::min(px / room, 1.f);
    }
    // Compared with the stored card, not with `start`, so an unusable stored fraction is replaced
    // even if the result equals the default.
    if (w == ws.card.w && h == ws.card.h) return;
    ws.card = {w, h};
    ws.card_save_pending = true;
    cx.notify();
}

// Called at the end of a drag. It writes once, and not at all if the drag changed nothing.
void finish_card_resize(Workspace& ws, ui::App& app) {
    if (!ws.card_save_pending) return;
    ws.card_save_pending = false;
    save_workspace(ws, app);
}

void on_project_row_click(Workspace& ws, std::size_t index, ui::Window& window, ui::Context<Workspace>& cx) {
    if (index != ws.active) {
        set_active_project(ws, index, &window, cx);
        return;
    }
    // The fold of the rows is not saved here; the notify only redraws, through the observer set up
    // in adopt_project.
    if (const auto* p = active_project(ws))
        p->update(cx.app(), [](Project& pr, ui::Context<Project>& pcx) {
            pr.expanded = !pr.expanded;
            pcx.notify();
        });
}

void close_modal(Workspace& ws, int which, ui::Window& window, ui::Context<Workspace>& cx) {
    // 0 is the login modal; any other number means the profile modal.
    ModalState& modal = which == 0 ? ws.login_modal : ws.profile_modal;
    // However the login modal is closed, the sign-in it started stops listening.
    if (which == 0) feed::cancel_sign_in(ws.hub.read(cx.app()));
    // Starts the closing run of the tween. A modal that is closed already keeps its tween as it
    // was, so closing twice does no harm.
    shell::close_tween(modal.tween, cx.app().foreground().now());
    if (const auto* p = active_project(ws)) focus_active_terminal(p->read(cx.app()), window);
    cx.notify();
}

void close_login_on_sign_in(Workspace& ws, ui::Context<Workspace>& cx) {
    // Open means alive and running forward; a modal on its way out is alive too, but must not be
    // closed a second time.
    const bool open = ws.login_modal.tween.alive && ws.login_modal.tween.forward;
    if (open && ws.hub.read(cx.app()).state.is_signed_in()) {
        // The observer is given no window, so it is found as the one whose root view is this
        // workspace. close_modal needs it to return the focus, and does its own notify, hence the
        // return.
        for (ui::Window* w : cx.app().windows())
            if (w->root_view().entity().id() == cx.entity_id()) return close_modal(ws, 0, *w, cx);
        // With no such window there is no focus to return, and only the tween is closed.
        shell::close_tween(ws.login_modal.tween, cx.app().foreground().now());
    }
    cx.notify();
}

// Replaces each unusable fraction on its own: NaN, infinity, zero and negatives become the
// default, so {NaN, 0.5} gives {0.36, 0.5}. Values above 1 pass through unchanged.
shell::CardRect card_fractions(shell::CardRect card) {
    const shell::CardRect defaults;
    if (!std::isfinite(card.w) || !(card.w > 0)) card.w = defaults.w;
    if (!std::isfinite(card.h) || !(card.h > 0)) card.h = defaults.h;
    return card;
}

// Covers the slots of all projects, in list order. The handles are copied, so the result stays
// valid while projects or slots change.
std::vector<std::pair<ui::Entity<meadow::Meadow>, ui::Entity<game_view::GameView>>> collect_slot_views(const Workspace& ws,
                                                                                                 ui::App& app) {
    std::vector<std::pair<ui::Entity<meadow::Meadow>, ui::Entity<game_view::GameView>>> out;
    for (const auto& p : ws.projects)
        for (const TerminalSlot& slot : p.read(app).slots) out.emplace_back(slot.meadow, slot.game_view);
    return out;
}

}  // namespace workspace

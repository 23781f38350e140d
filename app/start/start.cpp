/*
 * Turns an App and a set of desktop callbacks into a running program in one pass. Stored
 * preferences settle motion and language before the menus are built, and the workspace exists
 * before the window that shows it. When no window comes back, the pass ends there, without
 * attaching the workspace or starting the update check.
 */
#include "app/start/start.hpp"

#include <cstdlib>

#include "app/workspace/profile_report.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/keys.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/prompt_report.hpp"
#include "app/shell/state.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/update/update.hpp"
#include "app/workspace/game_report.hpp"
#include "app/workspace/workspace.hpp"
#include "ui/app/app.hpp"
#include "ui/keymap/keymap.hpp"
#include "ui/keymap/menu_bar.hpp"
#include "ui/overlay/prompt.hpp"

namespace shell {

base::Result<> start_app(ui::App& app, ShellHost host) {
    install_http_fetcher(app);
    // The host is moved from here on, so the later steps use the kept one through h.
    ShellHost& h = keep_host(app, std::move(host));

    register_actions(ui::action_registry(app));
    ui::keymap(app).add(default_keymap());
    app.on_action(std::string(actions::bees::Quit::kName), [](ui::App& a) { a.quit(); });
    app.on_action(std::string(actions::bees::DevToasts::kName), [](ui::App& a) { push_sample_toasts(a); });

    const Prefs prefs = load_state().prefs;
    // A stored wish for reduced motion settles the matter, and the desktop is then not asked.
    const bool reduced =
        decide_reduced_motion(prefs.reduce_motion, prefs.reduce_motion ? std::nullopt : system_animations_enabled(app));
    if (reduced != reduced_motion(app)) {
        set_reduced_motion(app, reduced);
        app.refresh_windows();
    }

    std::vector<std::string> languages;
    // Exact names only: "EN" is not one of them, so the system's languages are fetched as if
    // nothing were stored.
    const bool named = prefs.lang && (*prefs.lang == "en" || *prefs.lang == "zh-Hans" || *prefs.lang == "ja");
    if (!named && h.preferred_languages) languages = h.preferred_languages();
    set_language(choose_language(prefs.lang, languages));

    set_installed_menus(app, build_menus());
    ui::set_menu_bar_look(app, {[](const ui::Action& a) { return action_keystroke_label(a); }, &menu_colors});
    ui::set_prompt_look(app, &shell::prompt_look);
    app.on_window_closed(&quit_when_no_window).detach();

    MainWindowOptions options;
    options.title = std::string(kWindowTitle);
    options.size = main_window_size(h.primary_display ? h.primary_display() : std::nullopt);
    options.inactive_frame_interval = ui::Duration(33'333'000);
    // Presence counts, not the value: an empty variable is quiet too.
    const bool quiet = std::getenv("BEES_QUIET_LAUNCH") != nullptr;

    auto root = app.new_entity<workspace::Workspace>([](ui::Context<workspace::Workspace>& cx) { return workspace::Workspace(cx); });
    ui::Window* window = h.open_window ? h.open_window(ui::AnyView(root), options) : nullptr;
    if (!window) return base::fail("cannot open the window");
    // The window needs the root view to open and the workspace needs the window, hence this second
    // step.
    root.update(app, [&](workspace::Workspace& r, ui::Context<workspace::Workspace>& cx) { r.attach(*window, cx); });
    report_prompts(app, *window);
    account_views::report_profile(app, *window, root);
    workspace::report_game(app, *window, root);
    if (!quiet && h.bring_to_front) h.bring_to_front(*window);

    updater::start_update_check(app);
    return {};
}

}  // namespace shell

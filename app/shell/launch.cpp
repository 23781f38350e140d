/*
 * Brings the program up and holds the small choices that go with it: language, window size, user
 * name and reduced motion. start_app stores the ShellHost as an app global, and other functions
 * reach it through host_of, where a missing host or an unset callback counts as no answer. It then
 * loads the preferences, settles motion and language, builds the menus, opens the window and hands
 * that window to whatever needs one.
 */
#include "app/shell/launch.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "app/account/profile_report.hpp"
#include "app/shell/keys.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/prompt_report.hpp"
#include "app/shell/state.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/shell/toasts.hpp"
#include "app/update/update.hpp"
#include "app/workspace/game_report.hpp"
#include "app/workspace/workspace.hpp"
#include "account/fetcher.hpp"
#include "assets/embedded_assets.hpp"
#include "base/fs.hpp"
#include "base/ascii.hpp"
#include "base/json.hpp"
#include "hive/bees_copy.hpp"
#include "hive/paths.hpp"
#include "hive/shell/unicode.hpp"
#include "platform/system.hpp"
#include "ui/app/app.hpp"
#include "ui/keymap/keymap.hpp"
#include "ui/keymap/menu_bar.hpp"
#include "ui/overlay/image.hpp"
#include "ui/overlay/prompt.hpp"
#include "ui/text_input/text_input.hpp"

namespace shell {
namespace {

struct InstalledMenus {
    std::vector<ui::Menu> menus;
};

struct HostSlot {
    ShellHost host;
};

// Null until start_app has stored the host, so callers test the pointer before the callback in it.
ShellHost* host_of(ui::App& app) {
    HostSlot* slot = app.try_global<HostSlot>();
    return slot ? &slot->host : nullptr;
}

// Nothing means unknown: no host yet, no callback, or a host that cannot tell.
// decide_reduced_motion then keeps animations unless the preference reduces them.
std::optional<bool> system_animations(ui::App& app) {
    ShellHost* host = host_of(app);
    return host && host->animations_enabled ? host->animations_enabled() : std::nullopt;
}

ui::MenuBarColors menu_colors() {
    return {theme_color(2), theme_color(21), theme_color(4), theme_color(13), theme_color(36)};
}

// An empty string counts as blank. next_scalar moves `i` past the character it reads, which is why
// the loop has no step of its own.
bool blank(std::string_view s) {
    for (std::size_t i = 0; i < s.size();)
        if (!hive::shell::is_white_space(hive::shell::next_scalar(s, i))) return false;
    return true;
}

std::optional<std::string> user_name_from_env() {
    for (const char* var : {"USER", "USERNAME"}) {
        const char* v = std::getenv(var);
        if (!v) continue;
        const std::string value(v);
        if (base::utf8_lossy(value) != value) continue;  // not valid Unicode: try the next one
        // A blank value ends the search: with USER set to one space, USERNAME is not looked at.
        if (blank(value)) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

}  // namespace

// Both values replace inherited ones and pass to child processes that inherit this environment.
// setenv must not run while another thread reads the environment, so call this before such threads
// start.
void set_terminal_environment() {
    // Our terminal core ships no terminfo entry of its own, so terminals present themselves as xterm.
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("COLORTERM", "truecolor", 1);
}

// A missing source is reported on stderr and nothing is copied; the caller is not told.
void refresh_bees_copy() {
    const auto self = platform::self_exe();
    if (!self) return;
    const std::filesystem::path source = self->parent_path() / "bees";
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) {
        std::fprintf(stderr, "nuvrin-bees: no `bees` next to %s; build the whole workspace\n", self->c_str());
        return;
    }
    (void)hive::refresh_copy(source, hive::bin_dir() / "bees");
}

// Earlier names take precedence and the first known prefix wins: {"fr-FR", "ja-JP", "en-US"} gives
// 2. Two letters decide, so "zh-Hant" gives 1 as well.
std::uint8_t system_language(std::span<const std::string> names) {
    for (const std::string& name : names) {
        const std::string lower = base::lower_ascii(name);
        if (lower.starts_with("ja")) return 2;
        if (lower.starts_with("zh")) return 1;
        if (lower.starts_with("en")) return 0;
    }
    return 0;
}

// The preference must match exactly: "zh" or "EN" matches none of the three, and the system list
// decides.
std::uint8_t choose_language(const std::optional<std::string>& preference, std::span<const std::string> system) {
    if (preference) {
        if (*preference == "en") return 0;
        if (*preference == "zh-Hans") return 1;
        if (*preference == "ja") return 2;
    }
    return system_language(system);
}

ui::Size main_window_size(std::optional<ui::Size> display) {
    // Written as !(x > 0) so that NaN also falls back to the fixed size.
    if (!display || !(display->width > 0) || !(display->height > 0)) return {2200, 1300};
    // A 1920×1080 display gives 1152×777.6; on 3840×2160 both sides pass their caps, giving
    // 2200×1300.
    return {std::min(display->width * 0.6f, 2200.0f), std::min(display->height * 0.72f, 1300.0f)};
}

void quit_when_no_window(ui::App& app) {
    if (app.windows().empty()) app.quit();
}

void open_https_link(const std::optional<std::string>& url, ui::App& app) {
    if (!url || url->size() < 8 || !url->starts_with("https://")) return;
    if (ShellHost* host = host_of(app); host && host->open_url)
        host->open_url(*url);
    else
        ui::open_url(app, *url);  // before launch (tests): the toolkit's opener, if one is set
}

// The environment is read on the first call and the result kept, so a later change of USER is not
// seen. Threads that arrive during the first call wait for it.
const std::optional<std::string>& local_user_name() {
    static std::once_flag once;
    static std::optional<std::string> name;
    std::call_once(once, [] { name = user_name_from_env(); });
    return name;
}

void push_sample_toasts(ui::App& app) {
    // Keyed, so running the action again replaces the three instead of adding more.
    push_toast(app, with_key(with_body(new_toast(ToastKind::Success, "Claude Code detected"), "Game View is watching this terminal now."),
                             "sample-success"));
    Toast info = with_key(with_body(new_toast(ToastKind::Info, "Codex is installed"), "Connect it in Settings → Game View."),
                          "sample-info");
    info.icon = "icons/sparkle.svg";
    push_toast(app, std::move(info));
    push_toast(app, with_key(with_body(new_toast(ToastKind::Error, "Hook install failed"), "Permission denied: ~/.codex/config.toml"),
                             "sample-error"));
}

std::uint8_t current_system_language(ui::App& app) {
    ShellHost* host = host_of(app);
    if (!host || !host->preferred_languages) return 0;
    const std::vector<std::string> names = host->preferred_languages();
    return system_language(names);
}

std::optional<bool> system_animations_enabled(ui::App& app) { return system_animations(app); }

void reduce_motion_switch(ui::App& app, bool value) {
    update_prefs(app, [&](Prefs& p) { p.reduce_motion = value; });
    // Switching the preference off need not bring motion back: a system with animations off still
    // gives true here. Windows are redrawn just when the outcome changes.
    const bool reduced = decide_reduced_motion(value, value ? std::nullopt : system_animations(app));
    if (reduced != reduced_motion(app)) {
        set_reduced_motion(app, reduced);
        app.refresh_windows();
    }
}

// Before start_app has run, an empty list is put in place so that the reference has something to
// refer to.
const std::vector<ui::Menu>& installed_menus(ui::App& app) {
    if (!app.has_global<InstalledMenus>()) app.set_global(InstalledMenus{});
    return app.global<InstalledMenus>().menus;
}

ui::AssetSource program_assets() { return ui::asset_source(assets::EmbeddedAssets{}); }

void install_http_fetcher(ui::App& app) {
    ui::set_http_client(app, [](const std::string& url, std::function<void(base::Result<ui::HttpResponse>)> done) {
        account::http_fetcher().send("GET", url).then([done = std::move(done)](account::FetchReply r) {
            // Errors end here so that `done` runs once. The status is passed on unjudged, so a 404
            // reply arrives as a response, not as an error.
            if (!r) return done(std::unexpected(std::move(r.error())));
            done(ui::HttpResponse{r->status, std::move(r->body)});
        });
    });
}

base::Result<> start_app(ui::App& app, ShellHost host) {
    install_http_fetcher(app);
    // Must come before system_animations below, which looks the host up in this global. `host` is
    // moved from here on; use `h`.
    app.set_global(HostSlot{std::move(host)});
    ShellHost& h = *host_of(app);

    register_actions(ui::action_registry(app));
    ui::keymap(app).add(default_keymap());
    app.on_action(std::string(actions::bees::Quit::kName), [](ui::App& a) { a.quit(); });
    app.on_action(std::string(actions::bees::DevToasts::kName), [](ui::App& a) { push_sample_toasts(a); });

    const Prefs prefs = load_state().prefs;
    const bool reduced =
        decide_reduced_motion(prefs.reduce_motion, prefs.reduce_motion ? std::nullopt : system_animations(app));
    if (reduced != reduced_motion(app)) {
        set_reduced_motion(app, reduced);
        app.refresh_windows();
    }

    std::vector<std::string> languages;
    // Keep these three names in step with choose_language: the host is asked for its languages
    // just when the preference would not decide.
    const bool named = prefs.lang && (*prefs.lang == "en" || *prefs.lang == "zh-Hans" || *prefs.lang == "ja");
    if (!named && h.preferred_languages) languages = h.preferred_languages();
    set_language(choose_language(prefs.lang, languages));

    // ShellRoot's constructor clones its menus from this global, so it has to be filled before a
    // root is made.
    app.set_global(InstalledMenus{build_menus()});
    ui::set_menu_bar_look(app, {[](const ui::Action& a) { return action_keystroke_label(a); }, &menu_colors});
    ui::set_prompt_look(app, &shell::prompt_look);
    app.on_window_closed(&quit_when_no_window).detach();

    MainWindowOptions options;
    options.title = std::string(kWindowTitle);
    options.size = main_window_size(h.primary_display ? h.primary_display() : std::nullopt);
    options.inactive_frame_interval = ui::Duration(33'333'000);
    // Being set is enough: an empty value or "0" also makes the launch quiet.
    const bool quiet = std::getenv("BEES_QUIET_LAUNCH") != nullptr;

    // The workspace is made before its window because open_window takes the view; attach then
    // gives it the window once that exists.
    auto root = app.new_entity<workspace::Workspace>([](ui::Context<workspace::Workspace>& cx) { return workspace::Workspace(cx); });
    ui::Window* window = h.open_window ? h.open_window(ui::AnyView(root), options) : nullptr;
    if (!window) return base::fail("cannot open the window");
    root.update(app, [&](workspace::Workspace& r, ui::Context<workspace::Workspace>& cx) { r.attach(*window, cx); });
    report_prompts(app, *window);
    account_views::report_profile(app, *window, root);
    workspace::report_game(app, *window, root);
    if (!quiet && h.bring_to_front) h.bring_to_front(*window);

    updater::start_update_check(app);
    return {};
}

}  // namespace shell

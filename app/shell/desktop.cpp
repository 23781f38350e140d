/*
 * Connects the program to its desktop through one ShellHost stored as an app global. The launch
 * stores it with keep_host; links, language and animation queries then look it up at each call and
 * fall back when the host or the needed callback is absent. The installed menus are a second
 * global, replaced as a whole. The process set-up functions at the top need no app and can run
 * before one exists.
 */
#include "app/shell/desktop.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "app/shell/motion.hpp"
#include "app/shell/state.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/shell/toasts.hpp"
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

// A type of its own, because app globals are looked up by type.
struct InstalledMenus {
    std::vector<ui::Menu> menus;
};

struct HostSlot {
    ShellHost host;
};

// Null until keep_host has run. Callers test the single callback as well, since calling an empty
// std::function throws.
ShellHost* host_of(ui::App& app) {
    HostSlot* slot = app.try_global<HostSlot>();
    return slot ? &slot->host : nullptr;
}

// An empty result means the desktop tells nothing, which is different from false (animations off).
std::optional<bool> system_animations(ui::App& app) {
    ShellHost* host = host_of(app);
    return host && host->animations_enabled ? host->animations_enabled() : std::nullopt;
}

// next_scalar moves i forward, so the loop has no step of its own. Empty text counts as blank.
bool blank(std::string_view s) {
    for (std::size_t i = 0; i < s.size();)
        if (!hive::shell::is_white_space(hive::shell::next_scalar(s, i))) return false;
    return true;
}

// The two failures differ: a value that is not UTF-8 moves on to the next variable, while a blank
// one ends the search. USER="  " with USERNAME="ann" therefore gives no name.
std::optional<std::string> user_name_from_env() {
    for (const char* var : {"USER", "USERNAME"}) {
        const char* v = std::getenv(var);
        if (!v) continue;
        // Copied at once, because a later change of the environment may invalidate the pointer
        // from getenv.
        const std::string value(v);
        if (base::utf8_lossy(value) != value) continue;  // not valid Unicode: try the next one
        if (blank(value)) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

}  // namespace

// The last argument of setenv replaces values inherited from whatever launched the program.
void set_terminal_environment() {
    // Our terminal core ships no terminfo entry of its own, so terminals present themselves as xterm.
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("COLORTERM", "truecolor", 1);
}

// Launch goes on whatever happens here: an unknown program path returns silently, a missing source
// prints its line, and the result of the copy is dropped on purpose.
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

// The order of the list decides, not the order of the tests: {"fr-FR", "ja-JP", "en-US"} skips
// French and gives 2. English needs its own test so that "en" ahead of "ja" stops the search at 0.
// Only the start of the lowercased name counts, so every "zh" variant gives 1.
std::uint8_t system_language(std::span<const std::string> names) {
    for (const std::string& name : names) {
        const std::string lower = base::lower_ascii(name);
        if (lower.starts_with("ja")) return 2;
        if (lower.starts_with("zh")) return 1;
        if (lower.starts_with("en")) return 0;
    }
    return 0;
}

// The match is exact, so a preference such as "zh" or "EN" falls through to the system's list,
// just like a missing one.
std::uint8_t choose_language(const std::optional<std::string>& preference, std::span<const std::string> system) {
    if (preference) {
        if (*preference == "en") return 0;
        if (*preference == "zh-Hans") return 1;
        if (*preference == "ja") return 2;
    }
    return system_language(system);
}

ui::Size main_window_size(std::optional<ui::Size> display) {
    // Written as !(x > 0) so that a NaN side is refused along with zero and negative ones.
    if (!display || !(display->width > 0) || !(display->height > 0)) return {2200, 1300};
    // Each side is capped by itself: 1920 × 1080 gives 1152 × 777.6, while 3840 × 2160 would give
    // 2304 × 1555.2 and is cut to 2200 × 1300.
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

// The name is read on the first call, which call_once keeps to a single run even with several
// threads. Later changes of the environment are not seen, and the reference stays valid until the
// program exits.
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

// The preference is stored even when the effective state stays the same. With the switch on, the
// desktop is not asked at all; with it off, its setting takes part in the decision. Windows render
// again only when the outcome differs from the current one.
void reduce_motion_switch(ui::App& app, bool value) {
    update_prefs(app, [&](Prefs& p) { p.reduce_motion = value; });
    const bool reduced = decide_reduced_motion(value, value ? std::nullopt : system_animations(app));
    if (reduced != reduced_motion(app)) {
        set_reduced_motion(app, reduced);
        app.refresh_windows();
    }
}

const std::vector<ui::Menu>& installed_menus(ui::App& app) {
    // Creates an empty entry on first use, so a call before the launch has set the menus returns
    // an empty list.
    if (!app.has_global<InstalledMenus>()) app.set_global(InstalledMenus{});
    return app.global<InstalledMenus>().menus;
}

ui::AssetSource program_assets() { return ui::asset_source(assets::EmbeddedAssets{}); }

void install_http_fetcher(ui::App& app) {
    ui::set_http_client(app, [](const std::string& url, std::function<void(base::Result<ui::HttpResponse>)> done) {
        // done moves into the completion callback, because this function returns before the reply
        // arrives.
        account::http_fetcher().send("GET", url).then([done = std::move(done)](account::FetchReply r) {
            // Must return here, as a failed reply holds no status or body to read.
            if (!r) return done(std::unexpected(std::move(r.error())));
            done(ui::HttpResponse{r->status, std::move(r->body)});
        });
    });
}

// The argument has been moved from, so the reference returned is to the stored host, looked up
// again.
ShellHost& keep_host(ui::App& app, ShellHost host) {
    app.set_global(HostSlot{std::move(host)});
    return *host_of(app);
}

void set_installed_menus(ui::App& app, std::vector<ui::Menu> menus) { app.set_global(InstalledMenus{std::move(menus)}); }

ui::MenuBarColors menu_colors() {
    // Matched by position, so the order here must follow the fields of ui::MenuBarColors.
    return {theme_color(2), theme_color(21), theme_color(4), theme_color(13), theme_color(36)};
}

}  // namespace shell

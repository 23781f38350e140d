// nuvrin_bees: the desktop workbench. Sets up the process, then runs the application shell on
// the Qt host until the application quits.
#include <csignal>
#include <cstdio>

#include "app/feed/hub.hpp"
#include "app/shell/desktop.hpp"
#include "app/start/start.hpp"
#include "platform/system.hpp"
#include "ui/app/app.hpp"
#include "ui/qt/application.hpp"
#include "ui/qt/keychain.hpp"
#include "ui/qt/services.hpp"
#include "ui/qt/window.hpp"

int main(int, char** argv) {
    // A write to a closed standard error (a pipe nobody reads) gives EPIPE; it never ends the
    // program. Children start with SIGPIPE at its default (platform::spawn resets it).
    std::signal(SIGPIPE, SIG_IGN);
    // Before any thread: the environment is read by every child the program starts.
    shell::set_terminal_environment();
    shell::refresh_bees_copy();

    // Every icon and logo the views name by path comes from the program itself.
    ui::App app(base::system_clock(), 0, shell::program_assets());
    ui::qt::ApplicationOptions options;
    options.program_name = argv[0] ? argv[0] : "nuvrin_bees";
    options.desktop_file_name = std::string(shell::kApplicationId);
    options.no_display_message = "nuvrin-bees: cannot open the window";
    ui::qt::QtApplication qt(app, options);

    // Every window's hub signs in through the desktop's secret store and browser. The browser
    // is xdg-open's (the default opener), whose failure the sign-in can see and show.
    feed::AccountServices account;
    account.store = std::make_shared<ui::qt::KeychainStore>();
    app.set_global(std::move(account));

    shell::ShellHost host;
    host.animations_enabled = [] { return ui::qt::system_animations_enabled(); };
    host.preferred_languages = [] { return platform::preferred_ui_languages(); };
    host.primary_display = []() -> std::optional<ui::Size> {
        const ui::Size s = ui::qt::primary_display_size();
        if (!(s.width > 0) || !(s.height > 0)) return std::nullopt;
        return s;
    };
    host.open_url = [](const std::string& url) {
        if (auto r = ui::qt::open_url(url); !r) std::fprintf(stderr, "nuvrin-bees: %s\n", r.error().to_string().c_str());
    };
    host.open_window = [&qt](ui::AnyView root, const shell::MainWindowOptions& o) -> ui::Window* {
        ui::qt::WindowOptions w;
        w.title = o.title;
        w.size = o.size;
        w.centered = true;
        w.inactive_frame_interval = o.inactive_frame_interval;
        return &qt.open_window(std::move(root), w).window();
    };
    host.bring_to_front = [&qt](ui::Window& window) {
        for (const auto& w : qt.windows())
            if (&w->window() == &window) w->host().bring_to_front();
    };

    return qt.run([&] {
        if (auto r = shell::start_app(app, std::move(host)); !r) {
            std::fprintf(stderr, "nuvrin-bees: %s\n", r.error().to_string().c_str());
            qt.exit(1);
        }
    });
}

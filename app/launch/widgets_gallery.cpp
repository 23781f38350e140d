// The widget gallery: every shared builder of the desktop program in its states, the icon table
// and the brand logos, in a real window, for a quick look by a person; `--page selection` shows
// the selectable text instead, `--page settings` the settings rows, `--page activity` the profile's
// token-activity chart over a generated year, `--page rail` the project rail over three made-up
// projects (its data in a temporary folder of its own, removed at the end), `--page fields` the
// one-line text field in its looks, `--page files` the files sidebar over `--folder` (the current
// folder by default) and `--page git` the git widgets over the repository of `--folder`.
//   widgets_gallery [--theme light|dark] [--page selection|settings|activity|rail|fields|files|git] [--folder PATH]
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/feed/activity.hpp"
#include "app/launch/gallery/fields.hpp"
#include "app/launch/gallery/files.hpp"
#include "app/launch/gallery/git.hpp"
#include "app/prefs/sheet.hpp"
#include "app/selection/sample.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"
#include "app/switcher/rail_sample.hpp"
#include "app/widgets/sheet.hpp"
#include "app/workspace/workspace.hpp"
#include "ui/qt/application.hpp"
#include "ui/qt/window.hpp"

namespace {

struct Sheet : ui::View<Sheet> {
    ui::AnyElement render(ui::Window& w, ui::Context<Sheet>& cx) { return widgets::widget_sheet(w, cx); }
};

struct SettingsRows : ui::View<SettingsRows> {
    ui::AnyElement render(ui::Window& w, ui::Context<SettingsRows>& cx) { return prefs::settings_rows_sheet(w, cx); }
};

// A year of made-up usage ending today, with quiet days between.
struct Activity : ui::View<Activity> {
    std::shared_ptr<const account::UsageSummary> summary = [] {
        auto s = std::make_shared<account::UsageSummary>();
        s->today = static_cast<std::int64_t>(base::system_clock().now_ms() / 86'400'000);
        for (std::int64_t d = s->today - 330; d <= s->today; ++d)
            if (const auto n = static_cast<std::uint64_t>((d * 37) % 11); n >= 3)
                s->days[d] = account::Day{n * 20'000, n * 3'000, 1'000, n * n * 15'000, 4};
        return s;
    }();
    ui::AnyElement render(ui::Window& w, ui::Context<Activity>& cx) {
        return ui::div().flex().flex_col().size_full().p(24).bg(shell::theme_color(1)).child(feed::render_activity(summary, w, cx.app()));
    }
};

// HOME, BEES_HOME and XDG_CONFIG_HOME in a new temporary folder, so the rail's projects, terminals
// and saves never touch the user's own; three projects there, the middle one open with three
// terminals (one named, one with flying bees).
std::filesystem::path rail_data() {
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/nb-gallery-rail-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    if (!made) return {};
    const fs::path dir = made;
    ::setenv("HOME", (dir / "home").c_str(), 1);
    ::setenv("BEES_HOME", (dir / "home" / ".nuvrin-bees").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::unsetenv("BEES_HIVE");
    fs::create_directories(dir / "home");
    switcher::write_rail_sample(dir);
    return dir;
}

}  // namespace

int main(int argc, char** argv) {
    bool selection_page = false, settings_page = false, activity_page = false, rail_page = false;
    bool fields_page = false, files_page = false, git_page = false;
    std::string folder = ".";
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--theme") == 0) setenv("BEES_APPEARANCE", argv[i + 1], 1);
        if (std::strcmp(argv[i], "--folder") == 0) folder = argv[i + 1];
        if (std::strcmp(argv[i], "--page") == 0) {
            selection_page = std::strcmp(argv[i + 1], "selection") == 0;
            settings_page = std::strcmp(argv[i + 1], "settings") == 0;
            activity_page = std::strcmp(argv[i + 1], "activity") == 0;
            rail_page = std::strcmp(argv[i + 1], "rail") == 0;
            fields_page = std::strcmp(argv[i + 1], "fields") == 0;
            files_page = std::strcmp(argv[i + 1], "files") == 0;
            git_page = std::strcmp(argv[i + 1], "git") == 0;
        }
    }
    const std::string folder_path = std::filesystem::absolute(folder).lexically_normal().string();
    // Before the app reads any setting.
    const std::filesystem::path rail_dir = rail_page ? rail_data() : std::filesystem::path();
    if (rail_page && rail_dir.empty()) return 1;
    ui::App app(base::system_clock(), 0, shell::program_assets());
    shell::install_http_fetcher(app);
    ui::qt::ApplicationOptions options;
    options.program_name = argv[0];
    options.desktop_file_name = "dev.nuvrin.WidgetsGallery";
    ui::qt::QtApplication qt(app, options);
    app.on_window_closed([](ui::App& a) {
        if (a.windows().empty()) a.quit();
    }).detach();
    if (rail_page) {
        // The terminals run a shell that only sleeps.
        const std::filesystem::path probe = rail_dir / "probe";
        std::ofstream(probe) << "#!/bin/sh\nexec sleep 600\n";
        ::chmod(probe.c_str(), 0755);
        std::optional<std::string> error;
        std::string_view key[] = {"terminal", "shell", "program"};
        shell::write_setting(error, key, base::Json(probe.string()), ui::Window::Appearance::Light, app);
    }
    const int status = qt.run([&] {
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
        ui::qt::WindowOptions w;
        w.centered = true;
        if (selection_page) {
            w.title = "Selection";
            w.size = selection::kSampleSize;
            qt.open_window(app.insert_entity(selection::SelectionSample{}), w);
            return;
        }
        if (settings_page) {
            w.title = "Settings rows";
            w.size = prefs::kRowsSheetSize;
            qt.open_window(app.insert_entity(SettingsRows{}), w);
            return;
        }
        if (rail_page) {
            // The rail alone: the floor beside it gets no width.
            w.title = "Project rail";
            w.size = {264, 560};
            auto ws = app.new_entity<workspace::Workspace>([](ui::Context<workspace::Workspace>& cx) { return workspace::Workspace(cx); });
            ui::Window& window = qt.open_window(ui::AnyView(ws), w).window();
            ws.update(app, [&](workspace::Workspace& self, ui::Context<workspace::Workspace>& cx) { self.attach(window, cx); });
            return;
        }
        if (fields_page) {
            w.title = "Text field";
            w.size = {640, 300};
            ui::AnyView view = gallery::fields_page(app);
            ui::Window& window = qt.open_window(view, w).window();
            gallery::open_page_fields(view, window, app);
            return;
        }
        if (files_page || git_page) {
            const ui::Size display = ui::qt::primary_display_size();
            w.title = files_page ? "File tree" : "Git";
            w.size = files_page ? ui::Size{720, std::min(640.0f, display.height * 0.94f)}
                                : ui::Size{std::min(1200.0f, display.width * 0.96f), std::min(720.0f, display.height * 0.94f)};
            qt.open_window(files_page ? gallery::files_page(app, folder_path) : gallery::git_page(app, folder_path), w);
            return;
        }
        if (activity_page) {
            w.title = "Token activity";
            w.size = {900, 260};
            qt.open_window(app.insert_entity(Activity{}), w);
            return;
        }
        w.title = "Widgets";
        w.size = widgets::kSheetSize;
        qt.open_window(app.insert_entity(Sheet{}), w);
    });
    if (rail_page) {
        std::error_code ec;
        std::filesystem::remove_all(rail_dir, ec);
    }
    return status;
}

// The widget gallery: every shared builder of the desktop program in its states, the icon table
// and the brand logos, in a real window, for a quick look by a person; `--page selection` shows
// the selectable text instead, `--page settings` the settings rows, `--page activity` the profile's
// token-activity chart over a generated year.
//   widgets_gallery [--theme light|dark] [--page selection|settings|activity]
#include <cstring>
#include <string>

#include "app/feed/activity.hpp"
#include "app/prefs/sheet.hpp"
#include "app/selection/sample.hpp"
#include "app/shell/launch.hpp"
#include "app/shell/theme.hpp"
#include "app/widgets/sheet.hpp"
#include "ui/qt/application.hpp"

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

}  // namespace

int main(int argc, char** argv) {
    bool selection_page = false, settings_page = false, activity_page = false;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--theme") == 0) setenv("BEES_APPEARANCE", argv[i + 1], 1);
        if (std::strcmp(argv[i], "--page") == 0) {
            selection_page = std::strcmp(argv[i + 1], "selection") == 0;
            settings_page = std::strcmp(argv[i + 1], "settings") == 0;
            activity_page = std::strcmp(argv[i + 1], "activity") == 0;
        }
    }
    ui::App app(base::system_clock(), 0, shell::program_assets());
    shell::install_http_fetcher(app);
    ui::qt::ApplicationOptions options;
    options.program_name = argv[0];
    options.desktop_file_name = "dev.nuvrin.WidgetsGallery";
    ui::qt::QtApplication qt(app, options);
    app.on_window_closed([](ui::App& a) {
        if (a.windows().empty()) a.quit();
    }).detach();
    return qt.run([&] {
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
}

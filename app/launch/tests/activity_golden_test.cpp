// The token-activity chart over a year of generated usage in each mode, with the tooltip of the
// cell under the pointer; light and dark.
#include <gtest/gtest.h>

#include "app/feed/activity.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/qt/offscreen.hpp"
#include "ui/qt/toolkit_window.hpp"
#include "ui/render/tests/support/gl_test.hpp"

namespace feed {
namespace {

constexpr ui::Size kSize{900, 260};
constexpr std::int64_t kToday = 20814;  // Sunday 2026-12-27

struct Chart : ui::View<Chart> {
    std::shared_ptr<const account::UsageSummary> summary;
    ui::AnyElement render(ui::Window& w, ui::Context<Chart>& cx) {
        return ui::div().flex().flex_col().size_full().p(24).bg(shell::theme_color(1)).child(render_activity(summary, w, cx.app()));
    }
};

// Usage that depends on nothing but the day number, so each run draws the same chart.
std::shared_ptr<const account::UsageSummary> year_of_usage() {
    auto s = std::make_shared<account::UsageSummary>();
    s->today = kToday;
    s->days[kToday - 500] = account::Day{4'000'000, 0, 0, 0, 1};  // before the window: lifts the running total
    for (std::int64_t d = kToday - 300; d <= kToday; ++d) {
        // 37 leaves 4 when divided by 11, so the wave moves by 4 (mod 11) a day and repeats every
        // 11 days, 3 of which are skipped. For kToday it is 8, giving 160'000, 24'000, 1'000 and
        // 960'000.
        const std::uint64_t wave = static_cast<std::uint64_t>((d * 37) % 11);
        if (wave < 3) continue;  // some days without tokens
        s->days[d] = account::Day{wave * 20'000, wave * 3'000, 1'000, wave * wave * 15'000, 4};
    }
    return s;
}

struct Case {
    const char* name;
    const char* appearance;
    int mode;
    std::size_t hovered;  // cell index counted from the last
};

class ActivityGolden : public ::testing::TestWithParam<Case> {};

TEST_P(ActivityGolden, Chart) {
    const Case c = GetParam();
    ui::qt::ensure_gui_app();
    nbtest::TempEnv env;
    nbtest::ScopedEnv theme("BEES_APPEARANCE", c.appearance);
    // Has to follow the variable above, which decides the theme: the dark cases pass Light here as
    // well.
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    shell::set_language(0);
    base::FakeClock clock(1'800'000'000'000);
    ui::App app(clock, 0, shell::program_assets());
    // Keeps a half-finished animation out of the picture.
    shell::set_reduced_motion(app, true);
    ui::qt::WindowOptions o;
    o.title = "activity";
    o.size = kSize;
    ui::qt::ToolkitWindow window(app, app.insert_entity(Chart{{}, year_of_usage()}), o);
    ui::Window& w = window.window();
    w.resize(kSize);
    // Time moves only here: half a second passes, due work runs, then the window is drawn. Lookups
    // of bounds and layout below depend on such a draw having happened.
    auto frame = [&] {
        clock.advance_ms(500);
        app.foreground().run_until_idle();
        w.draw();
    };
    frame();
    auto button = w.element_bounds(ui::ElementId("activity-mode", static_cast<std::uint64_t>(c.mode)));
    ASSERT_TRUE(button);
    // Two pixels in from the corner, to land inside the button and not on its edge.
    w.click(button->origin + ui::Point{2, 2});
    frame();
    frame();
    const State& st = activity_state(w, app).read(app);
    // The inner scope ends the borrow of the layout before the mouse moves and further frames are
    // drawn.
    ui::Point at;
    {
        const auto l = st.layout->borrow();
        ASSERT_TRUE(*l);
        // 0 is the last cell and 42 the forty-third from the end. With too few cells the unsigned
        // index wraps to a huge value and at() throws, which fails the test.
        const ChartCell& cell = (*l)->cells.at((*l)->cells.size() - 1 - c.hovered);
        // Cell origins are relative to the chart's, so both are added, then half the cell's size
        // to reach its middle.
        at = (*l)->origin + cell.origin + ui::Point{cell.size.width / 2, cell.size.height / 2};
    }
    w.mouse_move(at);
    // Gives the tooltip 1.5 s of fake time to appear; the check after it stops the test before a
    // picture without one is compared.
    for (int i = 0; i < 3; ++i) frame();
    ASSERT_TRUE(activity_tooltip(st));
    auto& offscreen = ui::test::offscreen();
    offscreen.renderer().set_sprite_source(&window.sprites());
    auto px = offscreen.render(w.scene(), kSize, 1, {0, 0, 0, 1});
    // The renderer is shared and outlives this window, so it must not keep a pointer to the
    // window's sprites. Cleared ahead of the assertion, which can return early.
    offscreen.renderer().set_sprite_source(nullptr);
    ASSERT_TRUE(px) << px.error().to_string();
    EXPECT_TRUE(ui::test::matches_golden(*px, std::string("activity_") + c.name, 3, 60, "app/launch/tests/golden"));
    // The resolved theme is not undone by the scoped variable, so light is resolved again for
    // whatever test runs next.
    nbtest::ScopedEnv light("BEES_APPEARANCE", "light");
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
}

// Each name serves as both the test's suffix and the end of its golden image's name, so renaming a
// case means renaming its image.
INSTANTIATE_TEST_SUITE_P(Modes, ActivityGolden,
                         ::testing::Values(Case{"daily_light", "light", 0, 42}, Case{"daily_dark", "dark", 0, 42},
                                           Case{"weekly_light", "light", 1, 0}, Case{"weekly_dark", "dark", 1, 0},
                                           Case{"cumulative_light", "light", 2, 150},
                                           Case{"cumulative_dark", "dark", 2, 150}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace feed

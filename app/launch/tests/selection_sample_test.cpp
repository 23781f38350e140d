// The gallery's selectable text on the Qt host's offscreen renderer: a selection dragged from the
// first paragraph into the second, with the pointing hand over the link, in light and dark.
#include <gtest/gtest.h>

#include "app/selection/sample.hpp"
#include "app/shell/launch.hpp"
#include "app/shell/theme.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/qt/application.hpp"
#include "ui/qt/offscreen.hpp"
#include "ui/qt/toolkit_window.hpp"
#include "ui/render/tests/support/gl_test.hpp"

namespace selection {
namespace {

class SelectionSampleGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(SelectionSampleGolden, Draws) {
    const std::string theme = GetParam();
    ui::qt::ensure_gui_app();
    nbtest::TempEnv env;
    nbtest::ScopedEnv appearance("BEES_APPEARANCE", theme);
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    ui::App app(base::system_clock(), 1, shell::program_assets());
    auto sample = app.insert_entity(SelectionSample{});
    ui::qt::WindowOptions o;
    o.title = "selection";
    o.size = kSampleSize;
    ui::qt::ToolkitWindow window(app, sample, o);
    ui::Window& w = window.window();
    w.resize(kSampleSize);
    w.draw();
    const auto place = [&](std::uint64_t piece, std::size_t index) {
        for (const auto& [k, l] : sample.read(app).selection.group->parts)
            if (k == piece) {
                const ui::Point p = l.position_for_index(index);
                return ui::Point{p.x + 1, p.y + 8};
            }
        ADD_FAILURE() << "no piece " << piece;
        return ui::Point{};
    };
    // Pointer events go straight to the toolkit window: no focus or real pointer is needed.
    const std::string& first = sample.read(app).pieces[0];
    w.mouse_down(place(0, first.find("drag")));
    w.draw();
    w.mouse_move(place(1, 12), ui::MouseButton::Left, {});
    w.draw();
    w.mouse_up(place(1, 12));
    w.draw();
    EXPECT_EQ(sample.read(app).selected_text(), first.substr(first.find("drag")) + "\nDouble-click");
    const std::string& second = sample.read(app).pieces[1];
    w.mouse_move(place(1, second.find("guide") + 2));
    w.draw();
    EXPECT_EQ(w.cursor(), ui::Cursor::PointingHand);
    auto& offscreen = ui::test::offscreen();
    offscreen.renderer().set_sprite_source(&window.sprites());
    auto px = offscreen.render(w.scene(), kSampleSize, 1, {0, 0, 0, 1});
    offscreen.renderer().set_sprite_source(nullptr);
    ASSERT_TRUE(px) << px.error().to_string();
    EXPECT_TRUE(ui::test::matches_golden(*px, "selection_" + theme, 3, 60, "app/launch/tests/golden"));
    nbtest::ScopedEnv light("BEES_APPEARANCE", "light");
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
}

INSTANTIATE_TEST_SUITE_P(Views, SelectionSampleGolden, ::testing::Values("light", "dark"), [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace selection

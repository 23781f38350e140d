// The gallery's selectable text on the Qt host's offscreen renderer: a selection dragged from the
// first paragraph into the second, with the pointing hand over the link, in light and dark.
#include <gtest/gtest.h>

#include "app/launch/tests/support/golden.hpp"
#include "app/selection/sample.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/theme.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/qt/application.hpp"

namespace selection {
namespace {

class SelectionSampleGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(SelectionSampleGolden, Draws) {
    const std::string theme = GetParam();
    ui::qt::ensure_gui_app();
    nbtest::TempEnv env;
    launchtest::GoldenLook look(theme, 0);
    ui::App app(base::system_clock(), 1, shell::program_assets());
    auto sample = app.insert_entity(SelectionSample{});
    auto window = launchtest::golden_window(app, sample, kSampleSize, "selection");
    ui::Window& w = window.window();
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
    EXPECT_TRUE(window.matches("selection_" + theme));
}

INSTANTIATE_TEST_SUITE_P(Views, SelectionSampleGolden, ::testing::Values("light", "dark"), [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace selection

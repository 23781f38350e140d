// The shared builders on one sheet, with the 50 icons of the table and the 16 brand logos drawn
// from the program's embedded assets, light and dark.
#include <gtest/gtest.h>

#include "app/shell/desktop.hpp"
#include "app/shell/theme.hpp"
#include "app/widgets/sheet.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/qt/offscreen.hpp"
#include "ui/qt/toolkit_window.hpp"
#include "ui/render/tests/support/gl_test.hpp"

namespace widgets {
namespace {

// The test draws the sheet in a real toolkit window, then gives that window's scene to the shared
// offscreen renderer and compares the pixels with a stored image. The appearance parameter acts
// through BEES_APPEARANCE, which has to be set before the dark mode is resolved, and it also ends
// the image's name. Window and renderer are tied together only for the one render call.
struct Sheet : ui::View<Sheet> {
    ui::AnyElement render(ui::Window& w, ui::Context<Sheet>& cx) { return widget_sheet(w, cx); }
};

class WidgetsGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(WidgetsGolden, EveryBuilderIconAndLogo) {
    const std::string appearance = GetParam();
    ui::qt::ensure_gui_app();
    nbtest::TempEnv env;
    nbtest::ScopedEnv theme("BEES_APPEARANCE", appearance.c_str());
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    ui::App app(base::system_clock(), 0, shell::program_assets());
    ui::qt::WindowOptions o;
    o.title = "widgets";
    o.size = kSheetSize;
    ui::qt::ToolkitWindow window(app, app.insert_entity(Sheet{}), o);
    ui::Window& w = window.window();
    w.resize(kSheetSize);
    w.draw();
    auto& offscreen = ui::test::offscreen();
    offscreen.renderer().set_sprite_source(&window.sprites());
    auto px = offscreen.render(w.scene(), kSheetSize, 1, {0, 0, 0, 1});
    // The renderer is shared and outlives this test, while the sprites belong to the local window.
    // The pointer is cleared before the assertion because a failing ASSERT_TRUE returns at once.
    offscreen.renderer().set_sprite_source(nullptr);
    ASSERT_TRUE(px) << px.error().to_string();
    EXPECT_TRUE(ui::test::matches_golden(*px, "widgets_" + appearance, 3, 60, "app/launch/tests/golden"));
    nbtest::ScopedEnv light("BEES_APPEARANCE", "light");
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
}

// The last argument names each case by its appearance, as in EveryBuilderIconAndLogo/dark.
INSTANTIATE_TEST_SUITE_P(Sheets, WidgetsGolden, ::testing::Values("light", "dark"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace widgets

// The meadow of one project folder at 1280 x 720, scale 1 and 2, with and without the terminal
// card's cover, five bees on their flights (one home, one lost); and every meadow sprite at four
// pixels per sprite pixel, for review of the drawings. The scene has no theme colour: the dark
// theme must give the same picture.
#include <gtest/gtest.h>

#include "app/meadow/scene.hpp"
#include "app/shell/launch.hpp"
#include "app/shell/theme.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/qt/offscreen.hpp"
#include "ui/qt/toolkit_window.hpp"
#include "ui/render/tests/support/gl_test.hpp"

namespace meadow {
namespace {

constexpr std::uint32_t kGrass = 0x8DC078;

struct Sheet : ui::View<Sheet> {
    std::uint32_t ground = kGrass;
    std::function<void(ui::Bounds, ui::Window&)> draw;
    ui::AnyElement render(ui::Window&, ui::Context<Sheet>&) {
        return ui::div().size_full().bg(ui::rgb(ground)).child(
            ui::canvas([draw = draw](ui::Bounds b, ui::Window& w, ui::PaintContext&) { draw(b, w); }).size_full());
    }
};

::testing::AssertionResult sheet_matches(ui::Size size, float scale, std::uint32_t ground, std::function<void(ui::Bounds, ui::Window&)> draw,
                                         const std::string& name) {
    ui::qt::ensure_gui_app();
    nbtest::TempEnv env;
    for (auto face : {ui::Window::Appearance::Light, ui::Window::Appearance::Dark}) {
        shell::resolve_dark_mode(face);
        ui::App app(base::system_clock(), 1, shell::program_assets());
        ui::qt::WindowOptions o;
        o.title = name;
        o.size = size;
        Sheet sheet;
        sheet.ground = ground;
        sheet.draw = draw;
        ui::qt::ToolkitWindow window(app, app.insert_entity(std::move(sheet)), o);
        ui::Window& w = window.window();
        w.set_scale_factor(scale);
        w.resize(size);
        w.draw();
        auto& offscreen = ui::test::offscreen();
        offscreen.renderer().set_sprite_source(&window.sprites());
        auto px = offscreen.render(w.scene(), size, scale, {0, 0, 0, 1});
        offscreen.renderer().set_sprite_source(nullptr);
        if (!px) return ::testing::AssertionFailure() << px.error().to_string();
        auto same = ui::test::matches_golden(*px, name, 3, 60, "app/launch/tests/golden");
        if (!same) return same << (face == ui::Window::Appearance::Dark ? " (dark)" : " (light)");
    }
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    return ::testing::AssertionSuccess();
}

struct Case {
    float scale, cover;
    const char* name;
};

class MeadowGolden : public ::testing::TestWithParam<Case> {};

TEST_P(MeadowGolden, FiveBeesOverTheGround) {
    const Case c = GetParam();
    static const base::FakeClock clock(1'700'000'000'100);  // the hover sprite two pixels up
    SceneInput in;
    in.bees = {{"alpha", 0, 0, BeeState::Flying},
               {"bravo", 1, 0.3f, BeeState::Flying},
               {"charlie", 2, 0.7f, BeeState::Flying},
               {"delta", 3, 1, BeeState::Returned},
               {"echo", 4, 0.5f, BeeState::Lost}};
    in.bounds = std::make_shared<SceneBounds>();
    in.world = std::make_shared<const world::World>(world::world_for_path("/home/me/projects/meadow"));
    in.ground = std::make_shared<GroundCache>();
    in.tick = 3;
    in.card_cover = c.cover;
    in.clock = &clock;
    EXPECT_TRUE(sheet_matches({1280, 720}, c.scale, kGrass, [in](ui::Bounds b, ui::Window& w) { paint_meadow_scene(in, b, w); }, c.name));
}

INSTANTIATE_TEST_SUITE_P(Views, MeadowGolden,
                         ::testing::Values(Case{1, 0, "meadow_scale1"}, Case{1, 0.36f, "meadow_scale1_cover"},
                                           Case{2, 0, "meadow_scale2"}, Case{2, 0.36f, "meadow_scale2_cover"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MeadowSpritesGolden, EverySpriteAtFourTimes) {
    constexpr float kPx = 4, kCell = 72;
    const std::vector<Sprite> all = sprites::all();
    const int columns = 13, rows = static_cast<int>((all.size() + columns - 1) / columns);
    const ui::Size size{columns * kCell, rows * kCell};
    EXPECT_TRUE(sheet_matches(
        size, 1, 0x2a272f,
        [&](ui::Bounds b, ui::Window& w) {
            for (std::size_t i = 0; i < all.size(); ++i) {
                const ui::Point at{b.origin.x + static_cast<float>(i % columns) * kCell + 4,
                                   b.origin.y + static_cast<float>(i / columns) * kCell + 4};
                w.paint().quad({at, {all[i].width * kPx, all[i].height * kPx}}, ui::rgb(kGrass));
                widgets::paint_pixel_row(all[i].runs, at, kPx, widgets::SpriteLook::natural(), w);
            }
        },
        "meadow_sprites"));
}

}  // namespace
}  // namespace meadow

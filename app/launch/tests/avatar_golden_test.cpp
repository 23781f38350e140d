// The leaderboard's figures on a dark ground: seeds 0 to 63 and seed 0 as the first place, four
// pixels per sprite pixel with their glow outline; and every variant of every layer, for review
// of the drawings.
#include <gtest/gtest.h>

#include "app/ranks/avatar.hpp"
#include "app/ranks/avatar_tables.hpp"
#include "app/shell/desktop.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/qt/offscreen.hpp"
#include "ui/qt/toolkit_window.hpp"
#include "ui/render/tests/support/gl_test.hpp"

namespace ranks {
namespace {

using widgets::SpriteRun;

constexpr std::uint32_t kGround = 0x15131a;
constexpr std::uint32_t kGlow = 0xf7d477;

// A view that is nothing but one full-size canvas, so a test can paint a sheet with a plain
// function. The function is copied into the canvas, not moved, because the view must still have it
// for another render.
struct Sheet : ui::View<Sheet> {
    std::function<void(ui::Bounds, ui::Window&)> draw;
    ui::AnyElement render(ui::Window&, ui::Context<Sheet>&) {
        return ui::div().size_full().bg(ui::rgb(kGround)).child(
            ui::canvas([draw = draw](ui::Bounds b, ui::Window& w, ui::PaintContext&) { draw(b, w); }).size_full());
    }
};

void paint_runs(std::span<const SpriteRun> runs, ui::Point at, float px, ui::Window& w) {
    widgets::paint_pixel_row(runs, at, px, widgets::SpriteLook::natural(), w);
}

::testing::AssertionResult sheet_matches(ui::Size size, std::function<void(ui::Bounds, ui::Window&)> draw,
                                         const std::string& name) {
    // Paints one sheet in a window, renders the scene offscreen and compares it with the golden
    // image of that name. The drawing functions may capture the caller's locals by reference,
    // since all painting is done before this returns.
    ui::qt::ensure_gui_app();
    nbtest::TempEnv env;
    ui::App app(base::system_clock(), 0, shell::program_assets());
    ui::qt::WindowOptions o;
    o.title = name;
    o.size = size;
    Sheet sheet;
    sheet.draw = std::move(draw);
    ui::qt::ToolkitWindow window(app, app.insert_entity(std::move(sheet)), o);
    ui::Window& w = window.window();
    w.resize(size);
    w.draw();
    auto& offscreen = ui::test::offscreen();
    offscreen.renderer().set_sprite_source(&window.sprites());
    auto px = offscreen.render(w.scene(), size, 1, {0, 0, 0, 1});
    // Detached before the early return below, so the shared renderer is not left pointing at the
    // sprites of a window about to be destroyed.
    offscreen.renderer().set_sprite_source(nullptr);
    if (!px) return ::testing::AssertionFailure() << px.error().to_string();
    return ui::test::matches_golden(*px, name, 3, 60, "app/launch/tests/golden");
}

TEST(AvatarGolden, SeedsZeroToSixtyThreeAndTheFirstPlace) {
    // A figure of 16 sprite pixels is 16 * 4 = 64 wide, which leaves 8 on each side of an 80-pixel
    // cell.
    constexpr float kPx = 4, kCell = 80;
    // 13 * 5 = 65 cells: 64 seeds and the first place.
    const ui::Size size{13 * kCell, 5 * kCell};
    EXPECT_TRUE(sheet_matches(
        size,
        [&](ui::Bounds b, ui::Window& w) {
            // Index 64 is the extra one: seed 0 again, drawn as first place in column 12, row 4,
            // the bottom right cell, at (968, 328).
            for (int i = 0; i <= 64; ++i) {
                const Avatar a = make_avatar(i == 64 ? 0 : static_cast<std::uint64_t>(i), i == 64);
                const ui::Point at{b.origin.x + (i % 13) * kCell + 8, b.origin.y + (i / 13) * kCell + 8};
                // The glow goes down first so that the figure covers it and only the outline stays
                // visible.
                for (const SpriteRun& g : a.glow)
                    w.paint().quad({{at.x + g.x * kPx, at.y + g.y * kPx}, {g.w * kPx, g.h * kPx}}, ui::rgb(kGlow));
                paint_runs(a.runs, at, kPx, w);
            }
        },
        "avatars_seeds"));
}

TEST(AvatarGolden, EveryVariantOfEveryLayer) {
    constexpr float kPx = 3, kCell = 52;
    // Views into the drawing tables, not copies. Their order fixes each drawing's cell, so a
    // variant added in the middle shifts all that follow it in the golden image.
    std::vector<std::span<const SpriteRun>> all;
    for (tables::Table t : {tables::body, tables::legs, tables::shoes, tables::outfit_short, tables::outfit_long,
                            tables::beard, tables::hairstyle, tables::hat, tables::prop})
        for (auto v : t) all.push_back(v);
    // These two are single drawings, not tables of variants, so they are added by hand at the end.
    all.push_back(kCrown);
    all.push_back(kSunglasses);
    // Rounds up so a partly filled last row still gets its height: 41 drawings give (41 + 19) / 20
    // = 3 rows.
    const int columns = 20, rows = static_cast<int>((all.size() + columns - 1) / columns);
    const ui::Size size{columns * kCell, rows * kCell};
    EXPECT_TRUE(sheet_matches(
        size,
        [&](ui::Bounds b, ui::Window& w) {
            for (std::size_t i = 0; i < all.size(); ++i) {
                // The row is divided as an integer before the cast: drawing 25 sits in column 5,
                // row 1, at (262, 54).
                const ui::Point at{b.origin.x + static_cast<float>(i % columns) * kCell + 2,
                                   b.origin.y + static_cast<float>(i / columns) * kCell + 2};
                // A lighter square marks the full 16 by 16 area, showing where a layer sits within
                // the figure. At 3 pixels each it is 48 wide, leaving 2 on each side of the cell.
                w.paint().quad({at, {16 * kPx, 16 * kPx}}, ui::rgb(0x2a272f));
                paint_runs(all[i], at, kPx, w);
            }
        },
        "avatars_layers"));
}

}  // namespace
}  // namespace ranks

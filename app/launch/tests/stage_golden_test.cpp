// The leaderboard's night stage as pictures: the wide stage at scale 1 and 2 and a small one, in
// both themes, empty, with ten rows and with a full board of 200 and the viewer, at rest and at
// t = 1.7 with a crowd figure under the pointer.
#include <gtest/gtest.h>

#include "app/ranks/ranks.hpp"
#include "app/ranks/stage.hpp"
#include "app/shell/theme.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/qt/offscreen.hpp"
#include "ui/render/tests/support/gl_test.hpp"

namespace ranks {
namespace {

// Builds made-up leaderboards, paints the stage from them through a one-canvas view and compares
// the offscreen render with stored pictures. A StagePaint record carries everything that varies:
// the board, the moment t and the hovered row, so a picture does not depend on real time or a real
// pointer. Here ranks count from 1 and indices from 0; an appended viewer is one more row at the
// end, so 200 board rows give 201 entries and me = 200.
std::shared_ptr<StageInput> board(std::size_t board_rows, bool viewer_appended) {
    auto in = std::make_shared<StageInput>();
    const std::size_t rows = board_rows + (viewer_appended ? 1 : 0);
    for (std::size_t i = 0; i < rows; ++i) {
        account::BoardEntry e;
        e.rank = static_cast<std::uint32_t>(i + 1);
        e.user_id = "user-" + std::to_string(i);
        in->entries.push_back(e);
        in->seeds.push_back(entry_seed(e.user_id));
    }
    in->viewer_appended = viewer_appended;
    if (viewer_appended) in->me = rows - 1;
    return in;
}

// The canvas callback keeps its own copy of the record, but input and cache are shared pointers,
// so the copies still use one board and one cache.
struct StageView : ui::View<StageView> {
    StagePaint record;
    ui::AnyElement render(ui::Window&, ui::Context<StageView>&) {
        return ui::div().size_full().child(
            ui::canvas([rec = record](ui::Bounds b, ui::Window& w, ui::PaintContext&) { paint_stage(rec, b, w); }).size_full());
    }
};

// hover is an index into the entries, not a rank: 150 points at the row ranked 151, and it must
// stay below the board rows plus the viewer.
struct Shot {
    const char* name;
    ui::Size size;
    float scale;
    std::size_t board_rows;
    bool viewer;
    float t;
    std::optional<std::size_t> hover;
};

::testing::AssertionResult shot_matches(const Shot& s, bool dark) {
    ui::qt::ensure_gui_app();
    nbtest::TempEnv env;
    nbtest::ScopedEnv appearance("BEES_APPEARANCE", dark ? "dark" : "light");
    // The argument is Light for both themes; the dark pictures come from the environment variable,
    // which must therefore be set first.
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    base::FakeClock clock;
    ui::App app(clock, 1);
    StagePaint rec;
    rec.input = board(s.board_rows, s.viewer);
    rec.cache = std::make_shared<StageCache>();
    rec.t = s.t;
    rec.hover_valid = s.hover.has_value();
    // The 0 is only a filler when nothing is hovered; since row 0 is a real row, hover_valid is
    // what tells the two apart.
    rec.hover_index = s.hover.value_or(0);
    auto view = app.insert_entity(StageView{{}, rec});
    ui::Window window(app, ui::WindowOptions(s.size, s.scale), view);
    window.draw();
    auto px = ui::test::offscreen().render(window.scene(), s.size, s.scale, {0, 0, 0, 1});
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    if (!px) return ::testing::AssertionFailure() << px.error().to_string();
    return ui::test::matches_golden(*px, std::string(s.name) + (dark ? "_dark" : "_light"), 3, 40, "app/launch/tests/golden");
}

TEST(StageGolden, TheStageInBothThemes) {
    const Shot shots[] = {
        {"stage_empty", {1280, 640}, 1, 0, false, 0, {}},
        {"stage_ten", {1280, 640}, 1, 10, false, 0, {}},
        {"stage_full", {1280, 640}, 1, 200, true, 0, {}},
        {"stage_full_moving_hover", {1280, 640}, 1, 200, true, 1.7f, 150},
        {"stage_full_scale2", {1280, 640}, 2, 200, true, 0, {}},
        {"stage_small", {560, 360}, 1, 200, true, 1.7f, 120},
    };
    // Six shots in two themes make twelve pictures, and EXPECT lets the rest run after a mismatch.
    for (const Shot& s : shots)
        for (const bool dark : {false, true}) EXPECT_TRUE(shot_matches(s, dark)) << s.name << (dark ? " dark" : " light");
}

}  // namespace
}  // namespace ranks

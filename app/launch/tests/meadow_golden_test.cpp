// The meadow of one project folder at 1280 x 720, scale 1 and 2, with and without the terminal
// card's cover, five bees on their flights (one home, one lost); and every meadow sprite at four
// pixels per sprite pixel, for review of the drawings. The scene has no theme colour: the dark
// theme must give the same picture.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/meadow/meadow.hpp"
#include "app/meadow/scene.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/texts.hpp"
#include "hive/bee_writer.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/theme.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/qt/offscreen.hpp"
#include "ui/qt/toolkit_window.hpp"
#include "ui/render/tests/support/gl_test.hpp"

namespace meadow {
namespace {

// Draws the meadow's scene, its sprites and its whole view offscreen and compares the pixels with
// golden pictures. The scene and sprite tests hand a paint callback to sheet_matches, which runs
// it in a Sheet under both appearances against one picture. The view test writes a hive with
// write_bee, lets a feed read it, waits for the view's ground and compares one picture per case.
// Language and dark mode are set outside the App, so they outlive it and are put back at the end.
constexpr std::uint32_t kGrass = 0x8DC078;

// A view that is nothing but a coloured ground with a canvas over it, so a test can paint straight
// into a window without a view of its own.
struct Sheet : ui::View<Sheet> {
    std::uint32_t ground = kGrass;
    // Must be set before the first frame: calling an empty std::function throws.
    std::function<void(ui::Bounds, ui::Window&)> draw;
    ui::AnyElement render(ui::Window&, ui::Context<Sheet>&) {
        // The canvas takes its own copy of the callback, so the closure holds no reference to this
        // view.
        return ui::div().size_full().bg(ui::rgb(ground)).child(
            ui::canvas([draw = draw](ui::Bounds b, ui::Window& w, ui::PaintContext&) { draw(b, w); }).size_full());
    }
};

::testing::AssertionResult sheet_matches(ui::Size size, float scale, std::uint32_t ground, std::function<void(ui::Bounds, ui::Window&)> draw,
                                         const std::string& name) {
    ui::qt::ensure_gui_app();
    nbtest::TempEnv env;
    // Both passes compare with the same golden name, so a colour that followed the theme would
    // fail one of them. App and window are made afresh each time; only what the callback captured
    // is shared between the passes.
    for (auto face : {ui::Window::Appearance::Light, ui::Window::Appearance::Dark}) {
        shell::resolve_dark_mode(face);
        ui::App app(base::system_clock(), 1, shell::program_assets());
        ui::qt::WindowOptions o;
        o.title = name;
        o.size = size;
        Sheet sheet;
        sheet.ground = ground;
        // Copied, not moved, because the second pass needs the callback again.
        sheet.draw = draw;
        ui::qt::ToolkitWindow window(app, app.insert_entity(std::move(sheet)), o);
        ui::Window& w = window.window();
        // Scale and size must be the ones given to the offscreen render below, and must be set
        // before the draw that builds the scene.
        w.set_scale_factor(scale);
        w.resize(size);
        w.draw();
        auto& offscreen = ui::test::offscreen();
        // The renderer outlives this window, so it may borrow the window's sprites only for the
        // one render. The source is cleared before the result is checked, so a failed render does
        // not leave a dangling pointer either.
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
    // Static, because the scene input keeps only a pointer to it.
    static const base::FakeClock clock(1'700'000'000'100);  // the hover sprite two pixels up
    SceneInput in;
    // The third values take in both ends, 0 and 1, and points between: the Returned bee is at 1,
    // the Lost one at 0.5.
    in.bees = {{"alpha", 0, 0, BeeState::Flying},
               {"bravo", 1, 0.3f, BeeState::Flying},
               {"charlie", 2, 0.7f, BeeState::Flying},
               {"delta", 3, 1, BeeState::Returned},
               {"echo", 4, 0.5f, BeeState::Lost}};
    in.bounds = std::make_shared<SceneBounds>();
    // A fixed path rather than one under the temporary root, so the world is made from the same
    // text on each run.
    in.world = std::make_shared<const world::World>(world::world_for_path("/home/me/projects/meadow"));
    in.ground = std::make_shared<GroundCache>();
    in.tick = 3;
    in.card_cover = c.cover;
    in.clock = &clock;
    // The callback copies the input, but the copies share one SceneBounds and one GroundCache
    // through their pointers, in the light pass and the dark one alike.
    EXPECT_TRUE(sheet_matches({1280, 720}, c.scale, kGrass, [in](ui::Bounds b, ui::Window& w) { paint_meadow_scene(in, b, w); }, c.name));
}

// The name serves as golden name and test suffix, so it must be unique and hold only letters,
// digits and underscores, as gtest asks.
INSTANTIATE_TEST_SUITE_P(Views, MeadowGolden,
                         ::testing::Values(Case{1, 0, "meadow_scale1"}, Case{1, 0.36f, "meadow_scale1_cover"},
                                           Case{2, 0, "meadow_scale2"}, Case{2, 0.36f, "meadow_scale2_cover"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MeadowSpritesGolden, EverySpriteAtFourTimes) {
    constexpr float kPx = 4, kCell = 72;
    const std::vector<Sprite> all = sprites::all();
    // Rounds up, so a part-filled last row still gets its height: 13 sprites give 25 / 13 = 1 row,
    // 14 give 26 / 13 = 2.
    const int columns = 13, rows = static_cast<int>((all.size() + columns - 1) / columns);
    const ui::Size size{columns * kCell, rows * kCell};
    EXPECT_TRUE(sheet_matches(
        size, 1, 0x2a272f,
        [&](ui::Bounds b, ui::Window& w) {
            for (std::size_t i = 0; i < all.size(); ++i) {
                // Fills row by row with an inset of 4: sprite 14 falls in column 1, row 1, at 76,
                // 76 from the origin. A cell has 68 left after the inset, so a sprite wider or
                // taller than 17 pixels would run into the next cell.
                const ui::Point at{b.origin.x + static_cast<float>(i % columns) * kCell + 4,
                                   b.origin.y + static_cast<float>(i / columns) * kCell + 4};
                // A grass quad of the sprite's full size lies under it, so its box stands out from
                // the dark sheet.
                w.paint().quad({at, {all[i].width * kPx, all[i].height * kPx}}, ui::rgb(kGrass));
                widgets::paint_pixel_row(all[i].runs, at, kPx, widgets::SpriteLook::natural(), w);
            }
        },
        "meadow_sprites"));
}

// The meadow view of a hive at a fixed clock: chips, tags and the open card of a flying bee (a
// brief with a "#" title, seven tool calls) or of a lost one, in three languages, light and dark.
struct ViewCase {
    const char* appearance;
    std::uint8_t language;
    const char* bee;
    const char* name;
};

// Writes one bee's folder: meta, brief and log. State 0 is still running and gets no finish time
// or exit code, 1 ended with exit code 0, and any other value ended with 1. The function returns
// void because ASSERT_TRUE needs that.
void write_bee(const std::filesystem::path& hive, const std::string& name, std::uint64_t started, int state, int tools,
               const std::string& brief) {
    const auto d = hive / name;
    std::filesystem::create_directories(d);
    hive::Meta m;
    m.name = name;
    m.branch = "bee/" + name;
    // Seconds, with `started` as an offset: "docs" passes 10, so it starts at 1'700'000'010 and
    // finishes 40 later, at 1'700'000'050.
    m.started_at = 1'700'000'000 + started;
    if (state != 0) {
        m.finished_at = m.started_at + 40;
        m.exit_code = state == 1 ? 0 : 1;
    }
    ASSERT_TRUE(hive::write_meta(d, m));
    nbtest::write_text(d / "brief.md", brief);
    std::ofstream log(d / "log.jsonl");
    const char* steps[] = {"read the grammar", "list the tests", "run the tests", "edit parser.cpp", "build", "run the tests again",
                           "commit the fix"};
    // One tool call per line, with the steps starting over after the seventh. The text goes into
    // the JSON unescaped, so a step must hold no quote or backslash. With 0 tools the log stays
    // empty.
    for (int i = 0; i < tools; ++i)
        log << R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Bash","input":{"description":")" << steps[i % 7]
            << R"("}}]}})" << "\n";
    // Only a bee that ended well gets a result line; a failed one shows just its exit code and the
    // calls it made.
    if (state == 1)
        log << R"({"type":"result","subtype":"success","num_turns":6,"usage":{"input_tokens":1200,"output_tokens":340},"result":"Done: the parser takes nested lists."})"
            << "\n";
}

class MeadowViewGolden : public ::testing::TestWithParam<ViewCase> {};

TEST_P(MeadowViewGolden, TagsChipsAndTheOpenCard) {
    const ViewCase c = GetParam();
    ui::qt::ensure_gui_app();
    nbtest::TempEnv env;
    // The case's appearance is used nowhere else, so the variable has to be set before
    // resolve_dark_mode is called; the Light argument is the same for dark cases.
    nbtest::ScopedEnv theme("BEES_APPEARANCE", c.appearance);
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    shell::set_language(c.language);
    static const base::FakeClock clock(1'700'000'000'100);
    {
        ui::App app(clock, 1, shell::program_assets());
        shell::set_reduced_motion(app, true);  // the card at its end value at once
        const auto hive = env.root() / "hive";
        write_bee(hive, "parser-fix", 0, 0, 7,
                  "# Fix the parser\n\nNested lists lose their last item.\nFind why, fix it, and add a test.\n");
        write_bee(hive, "docs", 10, 1, 3, "# Update the docs\n");
        write_bee(hive, "flaky-ci", 20, 2, 2, "## Find the flaky test\nIt fails one run in ten.\n");
        write_bee(hive, "lint", 30, 0, 0, "Lint the tree.\n");
        auto feed = feed::create_feed(app, hive, "/home/me/projects/meadow");
        feed.update(app, [](feed::Feed& f, ui::Context<feed::Feed>& cx) {
            feed::refresh_feed(f, false, cx);
            // Put in after the refresh, within the same update, so these fractions replace
            // whatever the call left under the keys. The keys must match the folder names written
            // above.
            f.progress["parser-fix"] = 0.62f;
            f.progress["docs"] = 1;
            f.progress["flaky-ci"] = 0.45f;
            f.progress["lint"] = 0.08f;
        });
        auto view = app.new_entity<Meadow>([&](ui::Context<Meadow>& cx) { return Meadow(feed, cx); });
        // The deadline uses the real clock, since the app's fake one stands still. No event loop
        // runs here, so the test itself must run the foreground work, and the sleep leaves time
        // for the background.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!view.read(app).ground()->present && std::chrono::steady_clock::now() < until) {
            app.foreground().run_until_idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The loop also ends on timeout, so the ground is checked once more before anything is
        // drawn.
        ASSERT_TRUE(view.read(app).ground()->present);
        view.update(app, [&](Meadow& m, ui::Context<Meadow>& cx) { m.toggle_bee_card(c.bee, cx); });
        const ui::Size size{1280, 720};
        ui::qt::WindowOptions o;
        o.title = c.name;
        o.size = size;
        ui::qt::ToolkitWindow window(app, view, o);
        ui::Window& w = window.window();
        w.resize(size);
        // The notify asks for the view to be rendered again before each draw; the picture is taken
        // from the third frame.
        for (int i = 0; i < 3; ++i) {
            app.notify(view.id());
            w.draw();
        }
        auto& offscreen = ui::test::offscreen();
        offscreen.renderer().set_sprite_source(&window.sprites());
        auto px = offscreen.render(w.scene(), size, 1, {0, 0, 0, 1});
        offscreen.renderer().set_sprite_source(nullptr);
        ASSERT_TRUE(px) << px.error().to_string();
        EXPECT_TRUE(ui::test::matches_golden(*px, c.name, 3, 60, "app/launch/tests/golden"));
    }
    shell::set_language(0);
    // Hides the case's value while the appearance is resolved back to light. The two ScopedEnv
    // objects then unwind in reverse order, this one first.
    nbtest::ScopedEnv light("BEES_APPEARANCE", "light");
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
}

// Language 0 has no suffix in the names, 1 is zh and 2 is ja. Unlike the bare scene, light and
// dark have a golden picture each.
INSTANTIATE_TEST_SUITE_P(Views, MeadowViewGolden,
                         ::testing::Values(ViewCase{"light", 0, "parser-fix", "meadow_view_flying_light"},
                                           ViewCase{"dark", 0, "parser-fix", "meadow_view_flying_dark"},
                                           ViewCase{"light", 1, "parser-fix", "meadow_view_flying_zh_light"},
                                           ViewCase{"dark", 1, "parser-fix", "meadow_view_flying_zh_dark"},
                                           ViewCase{"light", 2, "parser-fix", "meadow_view_flying_ja_light"},
                                           ViewCase{"dark", 2, "parser-fix", "meadow_view_flying_ja_dark"},
                                           ViewCase{"light", 0, "flaky-ci", "meadow_view_lost_light"},
                                           ViewCase{"dark", 0, "flaky-ci", "meadow_view_lost_dark"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace meadow
